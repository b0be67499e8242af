#pragma once

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include "RecordTarget.h"
#include "UpdateRecord.h"

// The bounds of every database call, in one place (docs/records.md lists them).
namespace recordbounds {
inline constexpr int ConnectSeconds = 5;        // reaching a PostgreSQL server
inline constexpr int StatementMs = 10000;       // one statement on the server
inline constexpr int TcpUserTimeoutMs = 10000;  // unacknowledged data on a connection that went
inline constexpr int SQLiteBusyMs = 10000;      // waiting for another writer of the same file
inline constexpr int WriteMs = 10000;           // one record's write, its retry included
}  // namespace recordbounds

// The update records in an SQLite file or a PostgreSQL database, through Qt's SQL drivers. The
// schema is one table of records and one of the schema's version; it is created on first use,
// and an older one is brought up to date in one transaction.
class RecordStore {
public:
    // Version 1: the records and the version table. Version 2: indexes on the start time and
    // the station, which the reading command filters by. Version 3: the record's state, and no
    // end time while it is "started".
    static constexpr int SchemaVersion = 3;

    explicit RecordStore(RecordTarget target);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Connects and makes sure records can be written: the schema created or migrated up to
    // `schemaVersion` (older versions only for tests), a newer one refused, and the right to
    // add records checked. False with `error` set; no message ever shows the password.
    bool open(QString* error, int schemaVersion = SchemaVersion);
    // Connects and reads the schema's version without creating or changing anything: for
    // reading records. A database without records has nothing to read (true, empty).
    bool openForReading(QString* error);

    // Adds the record, or completes the "started" record of the same id with an ended one; a
    // record that has ended already is left as it is (`added` false). After a
    // failure the next call connects afresh, so a server that came back is used again.
    bool write(const UpdateRecord& record, QString* error, bool* added = nullptr);
    bool write(const UpdateRecord& record, QDeadlineTimer deadline, QString* error,
               bool* added = nullptr);
    // The records that started at or after `since` (all when it is invalid), oldest first.
    bool read(const QDateTime& since, QList<UpdateRecord>* records, QString* error);

    // The version the database carries; 0 when it has no schema.
    int schemaVersion() const { return Version; }
    const RecordTarget& target() const { return Target; }

    // The columns in schema order: the record's JSON names.
    static QStringList columns();

private:
    bool connect(QString* error);
    bool prepareSchema(int wanted, QString* error);
    void disconnect();

    RecordTarget Target;
    QString ConnectionName;
    bool Connected = false;
    bool Reading = false;
    int Version = 0;
};
