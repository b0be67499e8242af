/*
 * Keeps update records in one table, in a SQLite file or, where built in, a PostgreSQL database.
 * open() connects and brings the schema to the wanted version in one transaction, while
 * openForReading() connects and reads the version without running a step; write(), read() and
 * attemptOf() then send their statements through exec(), which hides which database is behind it.
 * The order of recordFields() is shared by the select list and by read(), which matches a value to
 * its field by position alone. `Version`, learned on opening, says which columns the table has,
 * and `Reading` says how read() reopens a lost connection. After a failed statement write() and
 * attemptOf() drop the connection, and the next call that finds `Connected` false connects again.
 */
#include "RecordStore.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QVariant>

#include <utility>

#ifdef TINDRA_RECORDS_POSTGRESQL
#include "PostgresSession.h"
#endif

namespace {

// Columns that a later schema step adds to the table step 1 made, by the step that adds them.
struct AddedColumn {
    int version;
    const char* name;
};
// A column that a later step adds must be listed here too. Left out, it would count as part of
// version 1, so step 1 would already create it in a new database and the later ADD COLUMN would
// fail on the duplicate.
constexpr AddedColumn AddedColumns[] = {{3, "state"}, {4, "slot"}, {4, "attempt"}};

// Gives 4 for "slot", 3 for "state", and 1 for a name that is not in the list, which is how the
// columns of the first table are recognised.
int versionAdding(const QString& column) {
    for (const AddedColumn& added : AddedColumns) {
        if (column == QLatin1String(added.name)) {
            return added.version;
        }
    }
    return 1;
}

const QString RecordsTable = QStringLiteral("update_records");
const QString VersionTable = QStringLiteral("tindra_schema");
// Serialises schema changes of stations that start at the same moment.
constexpr qint64 SchemaLockKey = 0x74696e647261;

QString typeName(FieldType type, bool postgres) {
    switch (type) {
        case FieldType::Text:
            return QStringLiteral("TEXT");
        case FieldType::Time:
            // SQLite keeps ISO 8601 UTC text with milliseconds, which sorts as time does.
            return postgres ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT");
        case FieldType::Integer:
            return QStringLiteral("INTEGER");
        case FieldType::BigInteger:
            // SQLite's INTEGER already holds 64 bits, so both integer types share it there;
            // PostgreSQL's INTEGER has 32 and needs BIGINT for the larger values.
            return postgres ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
        case FieldType::Real:
            return postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    }
    return {};
}

// The columns of schema version `version`, in schema order.
QList<RecordField> fieldsOfVersion(int version) {
    QList<RecordField> fields;
    // Only the set of columns depends on the version. Their types and NOT NULL come from
    // recordFields() as it is today, so a change there also changes the tables that step 1, and
    // step 3 on SQLite, create.
    for (const RecordField& field : recordFields()) {
        if (versionAdding(field.name) <= version) {
            fields << field;
        }
    }
    return fields;
}

QString columnDefinition(const RecordField& field, bool postgres) {
    QString column = field.name + u' ' + typeName(field.type, postgres);
    if (field.required) {
        column += QStringLiteral(" NOT NULL");
    }
    // The upsert's ON CONFLICT (id) needs this key: without a unique constraint on id both
    // databases refuse that statement.
    if (field.name == QLatin1String("id")) {
        column += QStringLiteral(" PRIMARY KEY");
    }
    return column;
}

// The schema's steps: step k brings version k-1 to version k.
QStringList schemaStep(int version, bool postgres) {
    // The version row starts at 0 and is not touched by the later steps; prepareSchema() sets it
    // once, after the last step it runs, in the same transaction.
    if (version == 1) {
        QStringList columns;
        for (const RecordField& field : fieldsOfVersion(1)) {
            columns << columnDefinition(field, postgres);
        }
        return {QStringLiteral("CREATE TABLE %1 (version INTEGER NOT NULL)").arg(VersionTable),
                QStringLiteral("INSERT INTO %1 (version) VALUES (0)").arg(VersionTable),
                QStringLiteral("CREATE TABLE %1 (%2)").arg(RecordsTable, columns.join(u','))};
    }
    if (version == 2) {
        return {
            QStringLiteral("CREATE INDEX update_records_started ON %1 (started)").arg(RecordsTable),
            QStringLiteral("CREATE INDEX update_records_station ON %1 (station, started)")
                .arg(RecordsTable)};
    }
    if (version == 3) {
        // The state; every record before it had ended. A record made when its update starts has
        // no end yet: SQLite cannot drop a NOT NULL constraint, so its table is made anew.
        QStringList statements{
            QStringLiteral("ALTER TABLE %1 ADD COLUMN state TEXT NOT NULL DEFAULT 'ended'")
                .arg(RecordsTable)};
        // PostgreSQL drops the constraint in place and keeps the table with its indexes, so
        // nothing has to be copied.
        if (postgres) {
            statements << QStringLiteral("ALTER TABLE %1 ALTER COLUMN ended DROP NOT NULL")
                              .arg(RecordsTable);
        } else {
            // The copy names its columns on both sides because their order differs: the ALTER
            // above put `state` last in the old table, while the new one follows recordFields().
            QStringList columns;
            QStringList names;
            for (const RecordField& field : fieldsOfVersion(3)) {
                columns << columnDefinition(field, false);
                names << field.name;
            }
            // The order matters: dropping the old table drops its indexes as well, which frees
            // their names, so step 2 can run again on the table renamed into place. Run before the
            // drop, it would fail on index names still in use.
            statements
                << QStringLiteral("CREATE TABLE update_records_v3 (%1)").arg(columns.join(u','))
                << QStringLiteral("INSERT INTO update_records_v3 (%1) SELECT %1 FROM %2")
                       .arg(names.join(u','), RecordsTable)
                << QStringLiteral("DROP TABLE %1").arg(RecordsTable)
                << QStringLiteral("ALTER TABLE update_records_v3 RENAME TO %1").arg(RecordsTable)
                << schemaStep(2, false);
        }
        return statements;
    }
    // A NOT NULL column can join a table that has rows only with a default, hence the empty text
    // for `slot`. `attempt` may be null, so it needs none, and read() leaves a null out of the
    // record's JSON.
    if (version == 4) {
        // The station's socket and the attempt's number. Every earlier record is a flash's: no
        // socket, and its attempt unknown. The index serves the look-up of a device's earlier
        // attempts when its update starts.
        return {QStringLiteral("ALTER TABLE %1 ADD COLUMN slot TEXT NOT NULL DEFAULT ''")
                    .arg(RecordsTable),
                QStringLiteral("ALTER TABLE %1 ADD COLUMN attempt INTEGER").arg(RecordsTable),
                QStringLiteral("CREATE INDEX update_records_device ON %1 (usb_serial, started)")
                    .arg(RecordsTable)};
    }
    return {};
}

// The database's own words come first, then the driver's. The result is never empty, so a message
// built from it always ends with some reason.
QString sqlError(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) {
        text = error.driverText().trimmed();
    }
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// What every session sets before its first statement.
QStringList sessionSettings(bool postgres) {
    // The limits are written into the text because PostgreSQL's SET takes no bound parameters.
    if (postgres) {
        // A second line behind the client's own deadlines: the server ends a statement, or a
        // wait for a lock, that outlives the client that sent it.
        return {QStringLiteral("SET statement_timeout = %1").arg(recordbounds::StatementMs),
                QStringLiteral("SET lock_timeout = %1").arg(recordbounds::StatementMs)};
    }
    // Two processes on one station write at once: readers never wait for the writer, and a
    // commit is on disk before it returns.
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL")};
}

// The n-th (from 1) value's place in a statement.
QString mark(int n, bool postgres) {
    // PostgreSQL numbers its places, so mark(3, true) is "$3". SQLite's "?" takes values purely by
    // position, so callers must pass the values in the order in which the marks stand in the
    // statement.
    return postgres ? QStringLiteral("$%1").arg(n) : QStringLiteral("?");
}

// Adds a record, or completes one the target holds in state "started"; a record that has ended
// (or was interrupted) is never changed, so that a push repeated, or a started line pushed after
// its end, is harmless.
QString upsertStatement(bool postgres) {
    QStringList marks;
    QStringList updates;
    // The marks follow columns(), and write() binds recordValues() to them unnamed, so both must
    // keep the same order. The first mark gets number 1, since the list is still empty then.
    for (const QString& name : RecordStore::columns()) {
        marks << mark(int(marks.size()) + 1, postgres);
        // `excluded` is the row that the insert tried to add. The id is left out because it is
        // what the two rows have in common.
        if (name != QLatin1String("id")) {
            updates << QStringLiteral("%1 = excluded.%1").arg(name);
        }
    }
    // With a held "started" row and an incoming "ended" one, the row is updated and one row counts
    // as affected. With a held "ended" row the WHERE fails whatever comes in: no error, zero rows
    // affected, and write() reports `added` as false.
    return QStringLiteral(
               "INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (id) DO UPDATE SET %4 "
               "WHERE %1.state = 'started' AND excluded.state <> 'started'")
        .arg(RecordsTable, RecordStore::columns().join(u','), marks.join(u','), updates.join(u','));
}

// The columns a read selects: PostgreSQL's times as the ISO 8601 UTC text SQLite keeps; a column
// that the database's schema `version` does not have yet as a null.
QString selectedColumns(bool postgres, int version) {
    QStringList selected;
    for (const RecordField& field : recordFields()) {
        // The NULL keeps the column's place. For a database at version 3, `slot` and `attempt` are
        // selected as NULL, and every field after them still stands at its own index in
        // recordFields(), which read() relies on.
        if (versionAdding(field.name) > version) {
            selected << QStringLiteral("NULL");
            continue;
        }
        selected << (postgres && field.type == FieldType::Time
                         ? QStringLiteral("to_char(%1 AT TIME ZONE 'UTC', "
                                          "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                               .arg(field.name)
                         : field.name);
    }
    return selected.join(u',');
}

// Gives the same form as the times SQLite stores, UTC with milliseconds, so that comparing the
// texts in read()'s WHERE compares the times.
QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString newerSchemaText(int version) {
    return QStringLiteral(
               "the database has schema version %1, newer than this tindra-cli knows (%2): "
               "update tindra-cli")
        .arg(version)
        .arg(RecordStore::SchemaVersion);
}

}  // namespace

QStringList RecordStore::columns() {
    return recordFieldNames();
}

RecordStore::RecordStore(RecordTarget target) : Target(std::move(target)) {
    // Qt keeps its connections in one list by name, and adding a name again replaces the
    // connection that had it. The counter gives each store of the process its own name.
    static QAtomicInt counter;
    ConnectionName = QStringLiteral("tindra-records-%1").arg(counter.fetchAndAddRelaxed(1));
}

RecordStore::~RecordStore() {
    disconnect();
}

void RecordStore::disconnect() {
#ifdef TINDRA_RECORDS_POSTGRESQL
    Session.reset();
#endif
    // Makes a repeated call harmless: connect() starts with one, and the destructor may follow a
    // connection already closed.
    if (QSqlDatabase::contains(ConnectionName)) {
        {
            // The handle lives in a block of its own, because Qt expects no QSqlDatabase copy of a
            // connection to be left when removeDatabase() is called. The false keeps the look-up
            // from opening the connection.
            QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(ConnectionName);
    }
    Connected = false;
}

// Does not look at `Connected`, since connect() and prepareSchema() use it before the store counts
// as ready. Pass an empty `rows`: the SQLite path appends to it, the PostgreSQL path replaces it.
// Both `rows` and `affected` may be null.
bool RecordStore::exec(const QString& statement, const QVariantList& values,
                       QDeadlineTimer deadline, QString* error, QList<QVariantList>* rows,
                       qint64* affected) {
#ifdef TINDRA_RECORDS_POSTGRESQL
    if (postgres()) {
        if (Session == nullptr) {
            *error = QStringLiteral("not connected");
            return false;
        }
        PostgresSession::Result result;
        if (!Session->exec(statement, values, deadline, error, &result)) {
            return false;
        }
        if (rows != nullptr) {
            *rows = result.rows;
        }
        if (affected != nullptr) {
            *affected = result.affected;
        }
        return true;
    }
#endif
    QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
    QSqlQuery query(db);
    // A wait for another writer of the file ends with the call's deadline.
    const qint64 left = deadline.remainingTime();
    // A deadline without end reports -1 and gets the bound WriteMs instead, while an expired one
    // gives 0, which means no waiting at all. The timeout is set anew before each statement
    // because the time left shrinks from one to the next.
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout = %1")
                        .arg(left < 0 ? recordbounds::WriteMs : left))) {
        *error = sqlError(query.lastError());
        return false;
    }
    // Rows are read once, front to back, so Qt need not cache them; this has to be set before the
    // statement is run.
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        *error = sqlError(query.lastError());
        return false;
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        *error = sqlError(query.lastError());
        return false;
    }
    if (affected != nullptr) {
        *affected = query.numRowsAffected();
    }
    while (rows != nullptr && query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i) {
            row << query.value(i);
        }
        *rows << row;
    }
    return true;
}

bool RecordStore::connect(QDeadlineTimer deadline, QString* error) {
    disconnect();
    if (postgres()) {
#ifdef TINDRA_RECORDS_POSTGRESQL
        Session = std::make_unique<PostgresSession>(Target);
        QString why;
        if (!Session->connect(recordbounds::ConnectSeconds * 1000, deadline, &why)) {
            *error = QStringLiteral("cannot connect: ") + why;
            disconnect();
            return false;
        }
#else
        *error = QStringLiteral("this tindra-cli records to SQLite files only");
        return false;
#endif
    } else {
        // The folder is checked rather than the file, since SQLite creates the file on opening and
        // it may not exist yet.
        const FileSystemKind fileSystem = FileSystem(QFileInfo(Target.file).absolutePath());
        if (fileSystem.network) {
            *error = QStringLiteral(
                         "the file lies on %1, a network filesystem, where SQLite cannot keep "
                         "the writers of several hosts apart: use one file per station, or a "
                         "shared PostgreSQL database")
                         .arg(fileSystem.name);
            return false;
        }
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
            *error = QStringLiteral("this tindra-cli has no SQLite driver");
            return false;
        }
        // `opened` carries the outcome out of the block, so that the local handle is gone before
        // disconnect() removes the connection.
        bool opened = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
            db.setDatabaseName(Target.file);
            opened = db.open();
            if (!opened) {
                *error = QStringLiteral("cannot open or create the file: %1")
                             .arg(sqlError(db.lastError()));
            }
        }
        if (!opened) {
            disconnect();
            return false;
        }
    }
    // These run before `Connected` is set; if one fails, the connection is given up, so a
    // connected store has all its settings in force.
    for (const QString& setting : sessionSettings(postgres())) {
        QString why;
        bool set = exec(setting, {}, deadline, &why);
        // Another process switching a new file to its journal holds it for milliseconds, and
        // SQLite refuses that switch at once instead of waiting: tried again until the deadline.
        while (!set && !postgres() && why.contains(QLatin1String("locked")) &&
               !deadline.hasExpired()) {
            QThread::msleep(20);
            set = exec(setting, {}, deadline, &why);
        }
        if (!set) {
            *error = postgres() ? QStringLiteral("cannot connect: ") + why
                                : QStringLiteral("cannot use the file: ") + why;
            disconnect();
            return false;
        }
    }
    Connected = true;
    return true;
}

bool RecordStore::versionTableExists(QDeadlineTimer deadline, bool* exists, QString* error) {
    // to_regclass gives NULL for a missing table where naming the table would raise an error, and
    // in PostgreSQL an error spoils the whole transaction that prepareSchema() has open. Both
    // forms return a number, so one test reads either.
    const QString statement =
        postgres() ? QStringLiteral("SELECT CASE WHEN to_regclass($1) IS NULL THEN 0 ELSE 1 END")
                   : QStringLiteral(
                         "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                         "name = ?");
    QList<QVariantList> rows;
    if (!exec(statement, {VersionTable}, deadline, error, &rows) || rows.isEmpty()) {
        return false;
    }
    *exists = rows[0][0].toInt() > 0;
    return true;
}

bool RecordStore::prepareSchema(int wanted, QDeadlineTimer deadline, QString* error) {
    QString why;
    // Reads `why` at the moment it is called, so the failed statement must have filled it. The
    // rollback gets a text of its own, which keeps it from overwriting the real cause; its result
    // is ignored because open() drops the connection next.
    auto failed = [&](const QString& what) {
        *error = what + QStringLiteral(": ") + why;
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), {}, deadline, &ignored);
        return false;
    };
    // One transaction holds the check and every step, taking the write lock at once: a second
    // station that starts at the same moment waits and then finds the schema in place.
    if (!exec(postgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), {},
              deadline, &why)) {
        return failed(QStringLiteral("cannot write"));
    }
    // Unlike BEGIN IMMEDIATE, PostgreSQL's BEGIN locks nothing, and on a first start there is no
    // table to lock yet. This lock hangs on a fixed number instead and is released when the
    // transaction ends, either way.
    if (postgres() && !exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey),
                            {}, deadline, &why)) {
        return failed(QStringLiteral("cannot lock the schema"));
    }
    bool exists = false;
    if (!versionTableExists(deadline, &exists, &why)) {
        return failed(QStringLiteral("cannot read the schema"));
    }
    // Version 0 stands for a database without a schema, so that step 1 is the first to run.
    Version = 0;
    if (exists) {
        QList<QVariantList> rows;
        if (!exec(QStringLiteral("SELECT max(version) FROM %1").arg(VersionTable), {}, deadline,
                  &why, &rows) ||
            rows.isEmpty()) {
            return failed(QStringLiteral("cannot read the schema's version"));
        }
        Version = rows[0][0].toInt();
    }
    if (Version > SchemaVersion) {
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), {}, deadline, &ignored);
        *error = newerSchemaText(Version);
        return false;
    }
    const int from = Version;
    // From version 2 to a wanted 4 this runs steps 3 and 4. Both databases can roll back table
    // changes, so a failure in step 4 undoes step 3 too and the database stays at version 2.
    for (int step = from + 1; step <= wanted; ++step) {
        for (const QString& statement : schemaStep(step, postgres())) {
            if (!exec(statement, {}, deadline, &why)) {
                return failed(from == 0 ? QStringLiteral("cannot create the schema")
                                        : QStringLiteral("cannot migrate the schema from "
                                                         "version %1")
                                              .arg(from));
            }
        }
    }
    // A schema already past `wanted` is left as it is: neither the steps above nor this update
    // run, so the stored version never goes down.
    if (wanted > from) {
        if (!exec(QStringLiteral("UPDATE %1 SET version = %2").arg(VersionTable).arg(wanted), {},
                  deadline, &why)) {
            return failed(QStringLiteral("cannot write the schema's version"));
        }
        Version = wanted;
    }
    if (postgres()) {
        // A role that may read but not add records is told now, before any device is touched.
        QList<QVariantList> rows;
        // Asked after the steps, because has_table_privilege raises an error for a table that does
        // not exist.
        if (!exec(QStringLiteral(
                      "SELECT CASE WHEN has_table_privilege($1, 'INSERT') THEN 1 ELSE 0 END"),
                  {RecordsTable}, deadline, &why, &rows) ||
            rows.isEmpty()) {
            return failed(QStringLiteral("cannot check the right to write"));
        }
        // Rolled back rather than committed, so a user who cannot add records leaves no schema
        // change behind.
        if (rows[0][0].toInt() == 0) {
            QString ignored;
            exec(QStringLiteral("ROLLBACK"), {}, deadline, &ignored);
            *error = QStringLiteral("this user may not add records to %1").arg(RecordsTable);
            return false;
        }
    }
    if (!exec(QStringLiteral("COMMIT"), {}, deadline, &why)) {
        return failed(QStringLiteral("cannot write"));
    }
    return true;
}

bool RecordStore::open(QDeadlineTimer deadline, QString* error, int schemaVersion) {
    // Remembered for read(), which may have to reopen the store and must do it the same way.
    Reading = false;
    if (!connect(deadline, error)) {
        return false;
    }
    if (!prepareSchema(schemaVersion, deadline, error)) {
        disconnect();
        return false;
    }
    return true;
}

bool RecordStore::openForReading(QDeadlineTimer deadline, QString* error) {
    Reading = true;
    // Checked before connecting, because opening a missing file with SQLite would create it, and a
    // mere look would leave an empty database behind.
    if (!postgres() && !QFileInfo::exists(Target.file)) {
        *error = QStringLiteral("no such file");
        return false;
    }
    if (!connect(deadline, error)) {
        return false;
    }
    QString why;
    bool exists = false;
    QList<QVariantList> rows;
    if (!versionTableExists(deadline, &exists, &why) ||
        (exists && !exec(QStringLiteral("SELECT max(version) FROM %1").arg(VersionTable), {},
                         deadline, &why, &rows))) {
        *error = QStringLiteral("cannot read the schema's version: ") + why;
        disconnect();
        return false;
    }
    // A database without the version table is not an error here: it gives 0, and read() then
    // returns an empty list.
    Version = rows.isEmpty() ? 0 : rows[0][0].toInt();
    if (Version > SchemaVersion) {
        *error = newerSchemaText(Version);
        disconnect();
        return false;
    }
    return true;
}

bool RecordStore::write(const UpdateRecord& record, QDeadlineTimer deadline, QString* error,
                        bool* added) {
    const QVariantList values = recordValues(record);
    const QString statement = upsertStatement(postgres());
    // A connection that went (a server restart) is tried once more afresh, while time is left.
    for (int attempt = 0; attempt < 2 && !(attempt > 0 && deadline.hasExpired()); ++attempt) {
        // Connects without preparing the schema, so the table must already be there from an
        // earlier open().
        if (!Connected || attempt > 0) {
            if (!connect(deadline, error)) {
                return false;
            }
        }
        QString why;
        qint64 affected = 0;
        if (exec(statement, values, deadline, &why, nullptr, &affected)) {
            if (added != nullptr) {
                *added = affected > 0;
            }
            return true;
        }
        *error = QStringLiteral("cannot write: ") + why;
    }
    // Dropped so that the next call begins with a fresh connection instead of the one that just
    // failed twice.
    disconnect();
    return false;
}

bool RecordStore::read(const QDateTime& since, QDeadlineTimer deadline,
                       QList<UpdateRecord>* records, QString* error) {
    records->clear();
    if (!Connected && !(Reading ? openForReading(deadline, error) : open(deadline, error))) {
        return false;
    }
    // There is no table to select from, so the statement below would fail.
    if (Version == 0) {
        return true;
    }
    QString statement =
        QStringLiteral("SELECT %1 FROM %2").arg(selectedColumns(postgres(), Version), RecordsTable);
    QVariantList values;
    if (since.isValid()) {
        statement += QStringLiteral(" WHERE started >= %1").arg(mark(1, postgres()));
        values << isoTime(since);
    }
    // The id settles the order of updates that started in the same millisecond, so repeated reads
    // list them alike.
    statement += QStringLiteral(" ORDER BY started, id");
    QList<QVariantList> rows;
    QString why;
    if (!exec(statement, values, deadline, &why, &rows)) {
        *error = QStringLiteral("cannot read: ") + why;
        return false;
    }
    const QList<RecordField>& fields = recordFields();
    for (const QVariantList& row : std::as_const(rows)) {
        QJsonObject json;
        for (int i = 0; i < int(fields.size()) && i < int(row.size()); ++i) {
            const QVariant& value = row[i];
            // A null becomes a missing key rather than an empty text or a 0, so "not recorded"
            // stays distinct from a real value.
            if (value.isNull()) {
                continue;
            }
            const QString& name = fields[i].name;
            switch (fields[i].type) {
                case FieldType::Time:
                case FieldType::Text:
                    json.insert(name, value.toString());
                    break;
                case FieldType::Integer:
                case FieldType::BigInteger:
                    // JSON numbers are doubles here, exact for whole numbers up to 2^53.
                    json.insert(name, double(value.toLongLong()));
                    break;
                case FieldType::Real:
                    json.insert(name, value.toDouble());
                    break;
            }
        }
        UpdateRecord record;
        QString bad;
        // One unreadable row fails the whole read. The records before it are already in `records`,
        // so the caller must go by the return value and not by the list.
        if (!recordFromJson(json, &record, &bad)) {
            *error = QStringLiteral("a record in the database is not readable (%1): %2")
                         .arg(json.value(QStringLiteral("id")).toString(), bad);
            return false;
        }
        records->append(record);
    }
    return true;
}

bool RecordStore::attemptOf(const UpdateRecord& record, QDeadlineTimer deadline, int* attempt,
                            QString* error) {
    // Without a device key or a firmware hash the query could not tie its rows to one device and
    // one file, and the count would mean nothing.
    if (deviceKey(record).isEmpty() || record.firmwareFileSha256.isEmpty()) {
        *error = QStringLiteral("the device or its firmware is not known");
        return false;
    }
    if (!Connected && !open(deadline, error)) {
        return false;
    }
    // The newest first, and no more than the count can use: a device that keeps failing costs
    // one bounded statement, never a scan of its whole history.
    const bool pg = postgres();
    // The record's own id is excluded, so the number is the same whether or not its "started" row
    // is already stored. The limit also caps the result at CountedAttempts + 1.
    const QString statement =
        QStringLiteral(
            "SELECT state, result FROM %1 WHERE usb_serial = %2 AND usb_vendor_id = %3 AND "
            "usb_product_id = %4 AND firmware_file_sha256 = %5 AND id <> %6 "
            "ORDER BY started DESC LIMIT %7")
            .arg(RecordsTable, mark(1, pg), mark(2, pg), mark(3, pg), mark(4, pg), mark(5, pg))
            .arg(CountedAttempts);
    QList<QVariantList> rows;
    QString why;
    if (!exec(statement,
              {record.usbSerial, record.usbVendorId, record.usbProductId, record.firmwareFileSha256,
               record.id},
              deadline, &why, &rows)) {
        *error = QStringLiteral("cannot read the earlier attempts: ") + why;
        disconnect();
        return false;
    }
    int earlier = 0;
    for (const QVariantList& row : std::as_const(rows)) {
        // Only an update that both ended and was OK closes the series; one still "started" or
        // interrupted counts as an attempt. With failed, started, OK, failed from newest to
        // oldest, the loop counts two, stops at the OK, and the attempt is number 3.
        if (row.value(0).toString() == RecordEnded && row.value(1).toString() == u"OK") {
            break;
        }
        ++earlier;
    }
    *attempt = earlier + 1;
    return true;
}
