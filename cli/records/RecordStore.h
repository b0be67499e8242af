#pragma once

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

#include "FileSystemKind.h"
#include "RecordTarget.h"
#include "UpdateRecord.h"

class PostgresSession;

// The bounds of every database call, in one place (docs/records.md lists them). The client keeps
// each call's deadline itself; the server's own time-outs are a second line.
namespace recordbounds {
inline constexpr int ConnectSeconds = 5;        // reaching a PostgreSQL server
inline constexpr int StatementMs = 10000;       // one statement on the server, a lock there
inline constexpr int TcpUserTimeoutMs = 10000;  // unacknowledged data on a connection that went
inline constexpr int CancelMs = 500;     // the cancel request of a statement past its deadline
inline constexpr int WriteMs = 10000;    // one record's write, its retry and an SQLite lock's wait
inline constexpr int OpenMs = 15000;     // connecting and the schema checked or brought up to date
inline constexpr int ReadMs = 30000;     // connecting and reading the records
inline constexpr int AttemptsMs = 5000;  // a batch's look-up of its devices' earlier attempts
}  // namespace recordbounds

// The update records in an SQLite file (through Qt's SQL driver) or a PostgreSQL database
// (through the client library, PostgresSession). The schema is one table of records and one of
// the schema's version; it is created on first use, and an older one is brought up to date in
// one transaction. Every call ends by its deadline. A store belongs to the thread that uses it;
// stores on several threads are independent.
class RecordStore {
public:
    // Version 1: the records and the version table. Version 2: indexes on the start time and
    // the station, which the reading command filters by. Version 3: the record's state, and no
    // end time while it is "started". Version 4: the slot and the attempt, and an index on the
    // device's serial.
    static constexpr int SchemaVersion = 4;
    // The most earlier attempts attemptOf() counts: a device that failed this often has the
    // attempt CountedAttempts + 1 however many more there were.
    static constexpr int CountedAttempts = 99;

    explicit RecordStore(RecordTarget target);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Connects and makes sure records can be written: the schema created or migrated up to
    // `schemaVersion` (older versions only for tests), a newer one refused, and the right to
    // add records checked. False with `error` set; no message ever shows the password. An SQLite
    // file on a network filesystem is refused.
    bool open(QDeadlineTimer deadline, QString* error, int schemaVersion = SchemaVersion);
    bool open(QString* error, int schemaVersion = SchemaVersion) {
        return open(QDeadlineTimer(recordbounds::OpenMs), error, schemaVersion);
    }
    // Connects and reads the schema's version without creating or changing anything: for
    // reading records. A database without records has nothing to read (true, empty).
    bool openForReading(QDeadlineTimer deadline, QString* error);
    bool openForReading(QString* error) {
        return openForReading(QDeadlineTimer(recordbounds::OpenMs), error);
    }

    // Adds the record, or completes the "started" record of the same id with an ended one; a
    // record that has ended already is left as it is (`added` false). A write that fails is
    // tried once more on a fresh connection while time is left, so a server that came back is
    // used again; both end by `deadline`.
    bool write(const UpdateRecord& record, QDeadlineTimer deadline, QString* error,
               bool* added = nullptr);
    bool write(const UpdateRecord& record, QString* error, bool* added = nullptr) {
        return write(record, QDeadlineTimer(recordbounds::WriteMs), error, added);
    }
    // The records that started at or after `since` (all when it is invalid), oldest first.
    bool read(const QDateTime& since, QDeadlineTimer deadline, QList<UpdateRecord>* records,
              QString* error);
    bool read(const QDateTime& since, QList<UpdateRecord>* records, QString* error) {
        return read(since, QDeadlineTimer(recordbounds::ReadMs), records, error);
    }

    // Which attempt at its device with its firmware `record` is: 1 + the records of the same
    // identity (vendor, product, serial) and HEX file SHA-256 since the newest of them that
    // ended OK, whatever became of them; the record itself (by its id) is not counted. False
    // with `error` set when the record has no identity or firmware, or the target did not
    // answer by `deadline`.
    bool attemptOf(const UpdateRecord& record, QDeadlineTimer deadline, int* attempt,
                   QString* error);

    // The version the database carries; 0 when it has no schema.
    int schemaVersion() const { return Version; }
    const RecordTarget& target() const { return Target; }

    // Where the store learns whether an SQLite file's folder is on a network filesystem.
    void setFileSystemQuery(FileSystemQuery query) { FileSystem = query; }

    // The columns in schema order: the record's JSON names.
    static QStringList columns();

private:
    bool postgres() const { return Target.kind == RecordTarget::Kind::PostgreSQL; }
    bool connect(QDeadlineTimer deadline, QString* error);
    bool prepareSchema(int wanted, QDeadlineTimer deadline, QString* error);
    // Whether the schema's version table exists; false with `error` set when that is unknown.
    bool versionTableExists(QDeadlineTimer deadline, bool* exists, QString* error);
    // One statement, its values bound in order to ?, or $1, $2, ... for PostgreSQL.
    bool exec(const QString& statement, const QVariantList& values, QDeadlineTimer deadline,
              QString* error, QList<QVariantList>* rows = nullptr, qint64* affected = nullptr);
    void disconnect();

    RecordTarget Target;
    QString ConnectionName;
#ifdef TINDRA_RECORDS_POSTGRESQL
    std::unique_ptr<PostgresSession> Session;
#endif
    FileSystemQuery FileSystem = fileSystemKind;
    bool Connected = false;
    bool Reading = false;
    int Version = 0;
};
