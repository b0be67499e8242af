#include "RecordSpool.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int LockWaitMs = RecordSpool::LockWaitMs;
constexpr int StaleLockMs = RecordSpool::StaleLockMs;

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

// Why a file cannot be made in `folder`, as the system says it: a lock that cannot be taken for
// lack of space or rights would otherwise read as "held by another process".
QString whyNoFileIn(const QString& folder) {
    QFile probe(
        QDir(folder).filePath(QStringLiteral(".probe-%1").arg(QCoreApplication::applicationPid())));
    if (!probe.open(QIODevice::WriteOnly) || probe.write("x", 1) != 1 || !syncToDisk(probe)) {
        const QString why = probe.errorString();
        probe.remove();
        return why;
    }
    probe.remove();
    return {};
}

class SpoolLock {
public:
    explicit SpoolLock(const QString& lockFile) : Lock(lockFile), File(lockFile) {
        Lock.setStaleLockTime(StaleLockMs);
    }
    // False with `error` set: held by another process past the wait, or not makeable.
    bool take(QString* error, int waitMs = LockWaitMs) {
        if (Lock.tryLock(waitMs)) {
            return true;
        }
        if (Lock.error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host;
            QString application;
            Lock.getLockInfo(&pid, &host, &application);
            HolderPid = pid;
            *error = QStringLiteral("%1 is held by process %2").arg(File).arg(pid);
        } else {
            const QString why = whyNoFileIn(QFileInfo(File).absolutePath());
            *error = QStringLiteral("cannot make the lock file %1: %2")
                         .arg(File, why.isEmpty() ? QStringLiteral("unknown error") : why);
        }
        return false;
    }
    qint64 holder() const { return HolderPid; }

private:
    QLockFile Lock;
    QString File;
    qint64 HolderPid = 0;
};

QString lockOf(const QString& file) {
    return file + QStringLiteral(".lock");
}

QString idOf(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    return document.isObject() ? document.object().value(QStringLiteral("id")).toString()
                               : QString();
}

// Writes `content` over `file` at once (a new file renamed into place); an empty content removes
// the file.
bool replaceFile(const QString& file, const QByteArray& content, QString* error) {
    if (content.isEmpty()) {
        return QFile::remove(file) || !QFile::exists(file);
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
        *error = QStringLiteral("cannot rewrite %1: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

bool appendLines(const QString& file, const QByteArray& lines, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open %1: %2").arg(file, f.errorString());
        return false;
    }
    QByteArray text = lines;
    // A line torn by a crash stays a line of its own instead of swallowing the next record.
    if (f.size() > 0 && f.seek(f.size() - 1) && f.read(1) != "\n") {
        text.prepend('\n');
    }
    if (!f.seek(f.size()) || f.write(text) != text.size() || !syncToDisk(f)) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, f.errorString());
        // What did get in is torn; the next push sets it aside.
        return false;
    }
    return true;
}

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

bool RecordSpool::append(const QList<UpdateRecord>& records, QString* error) {
    const QString folder = QFileInfo(File).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder %1: %2")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    SpoolLock lock(lockOf(File));
    if (!lock.take(error)) {
        return false;
    }
    QByteArray lines;
    for (const UpdateRecord& record : records) {
        lines += QJsonDocument(recordToJson(record)).toJson(QJsonDocument::Compact) + '\n';
    }
    return appendLines(File, lines, error);
}

void RecordSpool::forget(const QSet<QString>& ids) {
    if (ids.isEmpty() || !QFileInfo::exists(File)) {
        return;
    }
    QString error;
    SpoolLock lock(lockOf(File));
    QFile file(File);
    if (!lock.take(&error) || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    QByteArray kept;
    for (const QByteArray& line : content.split('\n')) {
        if (!line.isEmpty() && !ids.contains(idOf(line))) {
            kept += line + '\n';
        }
    }
    if (kept.size() != content.size()) {
        replaceFile(File, kept, &error);
    }
}

RecordSpool::PushResult RecordSpool::push(const Writer& write) {
    PushResult result;
    if (!QFileInfo::exists(File)) {
        return result;
    }
    // One push at a time. The spool's own lock is taken only to read and to rewrite, never while
    // the target is written to, so that a flash beside a push held up by its target still
    // spools at once.
    SpoolLock pushing(File + QStringLiteral(".push"));
    if (!pushing.take(&result.error, 0)) {
        if (pushing.holder() > 0) {
            result.error.clear();
            result.busyPid = pushing.holder();
        }
        return result;
    }
    QByteArray content;
    {
        SpoolLock lock(lockOf(File));
        if (!lock.take(&result.error)) {
            return result;
        }
        QFile file(File);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("cannot read %1: %2").arg(File, file.errorString());
            return result;
        }
        content = file.readAll();
    }

    QList<QByteArray> lines = content.split('\n');
    const bool endsWithNewline = content.endsWith('\n');
    if (endsWithNewline) {
        lines.removeLast();
    }
    QSet<QByteArray> gone;  // lines written, and damaged lines set aside
    QByteArray damaged;
    bool writing = true;
    for (qsizetype i = 0; i < lines.size() && writing; ++i) {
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
            damaged += line + '\n';
            gone.insert(line);
            continue;
        }
        bool added = false;
        QString error;
        // After the first failure the target is not tried again in this push: the records stay
        // in order for the next one.
        if (write(record, &added, &error)) {
            ++(added ? result.written : result.alreadyThere);
            gone.insert(line);
            continue;
        }
        result.error = error;
        writing = false;
    }

    // Rewritten from what the file holds now: records appended meanwhile stay.
    SpoolLock lock(lockOf(File));
    QString error;
    if (!lock.take(&error)) {
        result.error = result.error.isEmpty() ? error : result.error;
        return result;
    }
    if (!damaged.isEmpty() && !appendLines(damagedFile(), damaged, &error)) {
        // Not set aside: they stay and are reported again.
        for (const QByteArray& line : damaged.split('\n')) {
            gone.remove(line);
        }
    }
    QFile file(File);
    QByteArray now;
    if (file.open(QIODevice::ReadOnly)) {
        now = file.readAll();
        file.close();
    }
    QByteArray kept;
    for (const QByteArray& line : now.split('\n')) {
        if (!line.trimmed().isEmpty() && !gone.contains(line)) {
            kept += line + '\n';
            ++result.left;
        }
    }
    if (kept != now && !replaceFile(File, kept, &error) && result.error.isEmpty()) {
        // The old file stays; the records written already are written again harmlessly.
        result.error = error;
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
