#include "RecordSpool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Another process appending or pushing holds the lock for milliseconds; a lock left by a
// process that died is taken over after this long.
constexpr int LockWaitMs = 10000;
constexpr int StaleLockMs = 30000;

bool syncToDisk(QFile& file) {
    if (!file.flush()) {
        return false;
    }
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return fsync(file.handle()) == 0;
#endif
}

class SpoolLock {
public:
    explicit SpoolLock(const QString& file) : Lock(file + QStringLiteral(".lock")) {
        Lock.setStaleLockTime(StaleLockMs);
    }
    bool take() { return Lock.tryLock(LockWaitMs); }

private:
    QLockFile Lock;
};

}  // namespace

RecordSpool::RecordSpool(const RecordTarget& target) {
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("tindra-cli/spool"));
    const QByteArray hash =
        QCryptographicHash::hash(target.identity().toUtf8(), QCryptographicHash::Sha256).toHex();
    File = QDir(folder).filePath(
        QStringLiteral("records-%1.jsonl").arg(QString::fromLatin1(hash.left(16))));
}

RecordSpool RecordSpool::atFile(const QString& file) {
    RecordSpool spool;
    spool.File = file;
    return spool;
}

bool RecordSpool::append(const UpdateRecord& record, QString* error) {
    if (!QDir().mkpath(QFileInfo(File).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(File);
        return false;
    }
    SpoolLock lock(File);
    if (!lock.take()) {
        *error = QStringLiteral("%1 is locked by another process").arg(File);
        return false;
    }
    QFile file(File);
    if (!file.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open %1: %2").arg(File, file.errorString());
        return false;
    }
    QByteArray line = QJsonDocument(recordToJson(record)).toJson(QJsonDocument::Compact) + '\n';
    // A line torn by a crash stays a line of its own instead of swallowing this record.
    if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n") {
        line.prepend('\n');
    }
    if (!file.seek(file.size()) || file.write(line) != line.size() || !syncToDisk(file)) {
        *error = QStringLiteral("cannot write %1: %2").arg(File, file.errorString());
        return false;
    }
    return true;
}

RecordSpool::PushResult RecordSpool::push(const Writer& write) {
    PushResult result;
    if (!QFileInfo::exists(File)) {
        return result;
    }
    SpoolLock lock(File);
    if (!lock.take()) {
        result.error = QStringLiteral("%1 is locked by another process").arg(File);
        return result;
    }
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(File, file.errorString());
        return result;
    }
    const QByteArray content = file.readAll();
    file.close();

    QList<QByteArray> lines = content.split('\n');
    const bool endsWithNewline = content.endsWith('\n');
    if (endsWithNewline) {
        lines.removeLast();
    }
    QByteArray kept;
    bool writing = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const bool last = i == lines.size() - 1;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        UpdateRecord record;
        QString why;
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            why = last && !endsWithNewline
                      ? QStringLiteral("torn (the last line, unfinished)")
                      : QStringLiteral("not JSON: ") + parseError.errorString();
        } else if (!recordFromJson(document.object(), &record, &why)) {
            why = QStringLiteral("not a record: ") + why;
        }
        if (!why.isEmpty()) {
            result.damaged << QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            // A torn last line stays as it is, so that it is still seen as torn.
            kept += last && !endsWithNewline ? line : line + '\n';
            continue;
        }
        bool added = false;
        QString error;
        // After the first failure the target is not tried again in this push.
        if (writing && write(record, &added, &error)) {
            ++(added ? result.written : result.alreadyThere);
            continue;
        }
        if (writing) {
            result.error = error;
            writing = false;
        }
        ++result.left;
        kept += line + '\n';
    }
    if (kept.isEmpty()) {
        QFile::remove(File);
        return result;
    }
    if (kept == content) {
        return result;
    }
    QSaveFile out(File);
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit()) {
        // The old file stays; the records written already are written again harmlessly by the
        // next push.
        result.error = QStringLiteral("cannot rewrite %1: %2").arg(File, out.errorString());
    }
    return result;
}

int RecordSpool::waiting() const {
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    int count = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        count += line.trimmed().isEmpty() ? 0 : 1;
    }
    return count;
}
