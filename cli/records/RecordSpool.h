#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

#include "RecordTarget.h"
#include "UpdateRecord.h"

// Records on their way to a target, in a spool file of that target in the user's data folder
// (tindra-cli/spool/ under it): one JSON object a line, each line on disk before an append
// returns. A flash puts every device's "started" record here before the device's first byte, so
// that a run that dies leaves a trace, and the ended record when the target does not take it. A
// lock file keeps the appends and rewrites of several processes apart; it is held for
// milliseconds, never while a target is written to.
class RecordSpool {
public:
    // Another process appending or rewriting holds the lock for milliseconds; a lock left by a
    // process that died is taken over after StaleLockMs.
    static constexpr int LockWaitMs = 10000;
    static constexpr int StaleLockMs = 30000;

    // The spool of `target` under the user's data folder.
    explicit RecordSpool(const RecordTarget& target);
    // A spool at `file` (tests).
    static RecordSpool atFile(const QString& file);

    QString file() const { return File; }
    // Where damaged lines are set aside once they have been reported.
    QString damagedFile() const { return File + QStringLiteral(".damaged"); }

    // Appends the records, synced to disk. False with `error` saying what the system said (a
    // full or read-only filesystem, a folder that cannot be made) when they are not on disk.
    bool append(const QList<UpdateRecord>& records, QString* error);
    bool append(const UpdateRecord& record, QString* error) {
        return append(QList<UpdateRecord>{record}, error);
    }

    // Removes the lines of the records with these ids (they reached the target). A spool that
    // cannot be rewritten keeps them; pushing them again is harmless.
    void forget(const QSet<QString>& ids);

    struct PushResult {
        int written = 0;       // records the target did not hold yet (or held as "started")
        int alreadyThere = 0;  // records the target held already (a push repeated)
        int left = 0;          // records that could not be written and still wait
        QStringList damaged;   // lines that are not a record ("line 4: ..."), now set aside
        QString error;         // the first write error; empty when every record was written
        qint64 busyPid = 0;    // another push was under way in this process; nothing was done
    };
    // Hands every record to `write` in the file's order (true when the target holds it
    // afterwards, `added` whether it changed) and keeps in the file only the records not
    // written. Damaged lines are moved to damagedFile(), so that they are reported once. Only
    // one push at a time: a second one returns at once with `busyPid` set. A missing spool is an
    // empty one.
    using Writer = std::function<bool(const UpdateRecord&, bool* added, QString* error)>;
    PushResult push(const Writer& write);

    // Lines waiting, without changing anything.
    int waiting() const;

private:
    RecordSpool() = default;
    QString File;
};
