#include "FlasherFolder.h"

#include <QDir>
#include <QTemporaryFile>

bool CanCreateAndRemoveFiles(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
    probe.setAutoRemove(false);
    if (!probe.open()) {
        return false;
    }
    probe.close();
    return probe.remove();
}

QString FlasherWorkFolder(const QString& kitFolder) {
    if (CanCreateAndRemoveFiles(kitFolder)) {
        return kitFolder;
    }
    // Without a folder of its own the kit folder stays: its answer is then no worse than before.
    const QString ownFolder = PerUserFlasherFolder();
    return ownFolder.isEmpty() ? kitFolder : QDir::toNativeSeparators(ownFolder);
}
