/*
 * Turns comma-separated VID:PID text, from the build or from a caller, into lower-case ids without
 * duplicates.
 */
#include "KitBridges.h"

#include <QRegularExpression>

QStringList BuiltInKitBridges() {
    QStringList bridges;
    // The build has checked the list's form.
    const QString builtIn = QStringLiteral(TINDRA_KIT_BRIDGES);
    // split() makes one empty item of an empty string, which the pattern would refuse.
    if (!builtIn.isEmpty()) {
        AddKitBridges(builtIn, bridges);
    }
    return bridges;
}

QString AddKitBridges(const QString& value, QStringList& bridges) {
    static const QRegularExpression ids(QStringLiteral("^[0-9a-f]{4}:[0-9a-f]{4}$"));
    // Collected apart, so that a bad item late in the value leaves `bridges` untouched:
    // "10C4:EA60,xyz" adds nothing.
    QStringList added;
    for (const QString& item : value.split(u',')) {
        const QString bridge = item.trimmed().toLower();
        if (!ids.match(bridge).hasMatch()) {
            return QStringLiteral(
                       "\"%1\" is not a USB bridge's ids: VID:PID, four hex digits each, such "
                       "as 10c4:ea60")
                .arg(item);
        }
        added << bridge;
    }
    for (const QString& bridge : added) {
        if (!bridges.contains(bridge)) {
            bridges << bridge;
        }
    }
    return {};
}
