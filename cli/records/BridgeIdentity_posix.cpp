/*
 * Finds the USB bridge behind a COM name in sysfs: the tty entry that maps to the name leads to
 * its device folder, and from there the search climbs to the folder holding the USB ids. Fields
 * stay empty when no entry matches or the climb finds no ids.
 */
#include "BridgeIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PortNames_posix.h"

namespace {

QString sysfsRoot() {
    const QString root = qEnvironmentVariable("NORVCOMM_SYSFS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys") : root;
}

QString attribute(const QDir& device, const char* name) {
    QFile file(device.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // sysfs attributes are one short line.
    return QString::fromUtf8(file.read(256)).trimmed();
}

}  // namespace

BridgeIdentity bridgeIdentity(const QString& port) {
    const QDir ttys(sysfsRoot() + QStringLiteral("/class/tty"));
    for (const QString& tty : ttys.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        if (QString::fromStdString(portnames::comNameOfTty(tty.toStdString())) != port) {
            continue;
        }
        // The tty's device, then up through the interface to the USB device, which alone has
        // the vendor and product ids.
        QString path =
            QFileInfo(ttys.filePath(tty) + QStringLiteral("/device")).canonicalFilePath();
        // Looks at the device folder and up to three parents: from ".../1-1.4/1-1.4:1.0/ttyUSB0"
        // the ids turn up at depth 2, and that folder's name, "1-1.4", becomes the location.
        for (int depth = 0; depth < 4 && !path.isEmpty(); ++depth) {
            const QDir device(path);
            if (QFileInfo::exists(device.filePath(QStringLiteral("idVendor")))) {
                return {attribute(device, "idVendor").toLower(),
                        attribute(device, "idProduct").toLower(), attribute(device, "serial"),
                        device.dirName()};
            }
            path = QFileInfo(path).absolutePath();
        }
        return {};
    }
    return {};
}
