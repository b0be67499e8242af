/*
 * Tells a folder on a share or a mapped network drive from a local one by its path's prefix, then
 * by asking Windows for the drive's type.
 */
#include "FileSystemKind.h"

#include <QDir>

#include <windows.h>

FileSystemKind fileSystemKind(const QString& folder) {
    const QString native = QDir::toNativeSeparators(folder);
    // \\?\C:\... and \\.\... are local names in the long form; \\?\UNC\... and \\server\share
    // are shares.
    if (native.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive)) {
        return {true, QStringLiteral("a network share")};
    }
    QString path = native;
    if (path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("\\\\.\\"))) {
        path.remove(0, 4);
    } else if (path.startsWith(QLatin1String("\\\\"))) {
        return {true, QStringLiteral("a network share")};
    }
    if (path.size() < 2 || path[1] != u':') {
        return {};
    }
    const QString root = path.left(2) + u'\\';
    if (GetDriveTypeW(reinterpret_cast<const wchar_t*>(root.utf16())) == DRIVE_REMOTE) {
        return {true, QStringLiteral("a network drive")};
    }
    return {};
}
