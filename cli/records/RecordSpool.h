#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "RecordTarget.h"
#include "UpdateRecord.h"

// Records that could not reach their target wait in a spool file of that target, in the user's
// data folder (tindra-cli/spool/ under it): one JSON object a line, each line on disk before
// append() returns. A lock file keeps the appends of two processes and a push apart.
class RecordSpool {
public:
    // The spool of `target` under the user's data folder.
    explicit RecordSpool(const RecordTarget& target);
    // A spool at `file` (tests).
    static RecordSpool atFile(const QString& file);

    QString file() const { return File; }

    // Appends the record. False with `error` set when it is not on disk.
    bool append(const UpdateRecord& record, QString* error);

    struct PushResult {
        int written = 0;       // records the target did not hold yet
        int alreadyThere = 0;  // records the target held already (a push repeated)
        int left = 0;          // records that could not be written and still wait
        QStringList damaged;   // lines that are not a record ("line 4: ..."); they stay in the file
        QString error;         // the first write error; empty when every record was written
    };
    // Hands every record to `write` (true when the target holds it afterwards, `added` whether
    // it was new) and keeps in the file only what is left: records not written and damaged
    // lines. A missing spool is an empty one.
    using Writer = std::function<bool(const UpdateRecord&, bool* added, QString* error)>;
    PushResult push(const Writer& write);

    // Records and damaged lines waiting, without changing anything.
    int waiting() const;

private:
    RecordSpool() = default;
    QString File;
};
