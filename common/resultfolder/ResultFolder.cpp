/*
 * Finds the per-user result folder, creating it on the way, and converts names for the standard
 * library.
 */
#include "ResultFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

QString PerUserFlasherFolder() {
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("tindra-kit/flasher"));
    // mkpath() also succeeds when the folder already exists.
    return QDir().mkpath(folder) ? folder : QString();
}

std::filesystem::path NativePath(const QString& name) {
#ifdef Q_OS_WIN
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}
