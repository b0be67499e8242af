/*
 * Copies what the port listing knows of a port's USB bridge into Qt strings, and joins the known
 * parts into one text for display.
 */
#include "BridgeIdentity.h"

#include <QStringList>

BridgeIdentity bridgeIdentity(const QString& port) {
    return bridgeIdentity(serialports::usbBridgeOf(port.toStdString()));
}

BridgeIdentity bridgeIdentity(const serialports::UsbBridge& bridge) {
    return {QString::fromStdString(bridge.vendorId), QString::fromStdString(bridge.productId),
            QString::fromStdString(bridge.serial), QString::fromStdString(bridge.location)};
}

QString bridgeText(const BridgeIdentity& bridge) {
    QStringList parts;
    // One id is enough for this part, and the colon stays: a vendor id alone reads "10c4:".
    if (!bridge.vendorId.isEmpty() || !bridge.productId.isEmpty()) {
        parts.append(bridge.vendorId + QLatin1Char(':') + bridge.productId);
    }
    if (!bridge.serial.isEmpty()) {
        parts.append(QStringLiteral("serial ") + bridge.serial);
    }
    if (!bridge.location.isEmpty()) {
        parts.append(QStringLiteral("at ") + bridge.location);
    }
    return parts.join(QLatin1Char(' '));
}
