#pragma once

#include <QString>

#include "SerialPorts.h"

// The USB bridge behind a COM port, as far as the system tells it; empty fields where it does
// not (a port without USB, a system that keeps it hidden).
struct BridgeIdentity {
    QString vendorId;   // four lower-case hex digits
    QString productId;  // four lower-case hex digits
    QString serial;
    // The socket: "1-1.4" on Linux, "PCIROOT(0)#PCI(1400)#USBROOT(0)-2.4" on Windows.
    QString location;
};

// The bridge behind the port "COMn" as the system's listing of serial ports names it
// (serialports::usbBridgeOf: sysfs on Linux, SetupAPI on Windows).
BridgeIdentity bridgeIdentity(const QString& port);
BridgeIdentity bridgeIdentity(const serialports::UsbBridge& bridge);

// "10c4:ea60 serial 0001 at 1-1.4", as far as known; empty when nothing is.
QString bridgeText(const BridgeIdentity& bridge);
