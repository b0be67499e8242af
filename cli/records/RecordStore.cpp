#include "RecordStore.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <utility>

namespace {

// Columns that a later schema step adds to the table step 1 made, by the step that adds them.
struct AddedColumn {
    int version;
    const char* name;
};
constexpr AddedColumn AddedColumns[] = {{3, "state"}};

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
            return postgres ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
        case FieldType::Real:
            return postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    }
    return {};
}

QString columnDefinition(const RecordField& field, bool postgres) {
    QString column = field.name + u' ' + typeName(field.type, postgres);
    if (field.required) {
        column += QStringLiteral(" NOT NULL");
    }
    if (field.name == QLatin1String("id")) {
        column += QStringLiteral(" PRIMARY KEY");
    }
    return column;
}

// The schema's steps: step k brings version k-1 to version k.
QStringList schemaStep(int version, bool postgres) {
    if (version == 1) {
        QStringList columns;
        for (const RecordField& field : recordFields()) {
            if (versionAdding(field.name) == 1) {
                columns << columnDefinition(field, postgres);
            }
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
        if (postgres) {
            statements << QStringLiteral("ALTER TABLE %1 ALTER COLUMN ended DROP NOT NULL")
                              .arg(RecordsTable);
        } else {
            QStringList columns;
            for (const RecordField& field : recordFields()) {
                columns << columnDefinition(field, false);
            }
            const QString names = RecordStore::columns().join(u',');
            statements
                << QStringLiteral("CREATE TABLE update_records_v3 (%1)").arg(columns.join(u','))
                << QStringLiteral("INSERT INTO update_records_v3 (%1) SELECT %1 FROM %2")
                       .arg(names, RecordsTable)
                << QStringLiteral("DROP TABLE %1").arg(RecordsTable)
                << QStringLiteral("ALTER TABLE update_records_v3 RENAME TO %1").arg(RecordsTable)
                << schemaStep(2, false);
        }
        return statements;
    }
    return {};
}

QString sqlError(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) {
        text = error.driverText().trimmed();
    }
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// The client library's connection options for a PostgreSQL target: every wait bounded.
QString postgresConnectOptions(const RecordTarget& target) {
    const int connectSeconds = target.connectTimeoutSeconds > 0 ? target.connectTimeoutSeconds
                                                                : recordbounds::ConnectSeconds;
    QStringList options{QStringLiteral("connect_timeout=%1").arg(connectSeconds),
                        QStringLiteral("tcp_user_timeout=%1").arg(recordbounds::TcpUserTimeoutMs),
                        QStringLiteral("keepalives=1"),
                        QStringLiteral("keepalives_idle=5"),
                        QStringLiteral("keepalives_interval=2"),
                        QStringLiteral("keepalives_count=3")};
    if (!target.sslMode.isEmpty()) {
        options << QStringLiteral("sslmode=%1").arg(target.sslMode);
    }
    const QString application =
        target.applicationName.isEmpty() ? QStringLiteral("tindra-cli") : target.applicationName;
    // The driver joins the options into the client library's connection string.
    QString quoted = application;
    quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    quoted.remove(u';');
    options << QStringLiteral("application_name='%1'").arg(quoted);
    return options.join(u';');
}

// What every session sets before its first statement.
QStringList sessionSettings(bool postgres) {
    if (postgres) {
        return {QStringLiteral("SET statement_timeout = %1").arg(recordbounds::StatementMs),
                QStringLiteral("SET lock_timeout = %1").arg(recordbounds::StatementMs)};
    }
    // Two processes on one station write at once: readers never wait for the writer, and a
    // commit is on disk before it returns.
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL")};
}

QString missingDriverText(bool postgres) {
#ifdef _WIN32
    return postgres ? QStringLiteral("the Windows tindra-cli records to SQLite files only")
                    : QStringLiteral("this tindra-cli has no SQLite driver");
#else
    return QStringLiteral("this tindra-cli has no %1 driver")
        .arg(postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"));
#endif
}

// Whether the schema's version table exists; false with an error on the query as well.
bool versionTableExists(QSqlQuery& query, bool postgres) {
    if (postgres) {
        return query.exec(
                   QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(VersionTable)) &&
               query.next() && query.value(0).toBool();
    }
    return query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                     "AND name = '%1'")
                          .arg(VersionTable)) &&
           query.next() && query.value(0).toInt() > 0;
}

// Adds a record, or completes one the target holds in state "started"; a record that has ended
// is never changed, so that a push repeated, or a started line pushed after its end, is harmless.
QString upsertStatement() {
    QStringList marks;
    QStringList updates;
    for (const QString& name : RecordStore::columns()) {
        marks << QStringLiteral("?");
        if (name != QLatin1String("id")) {
            updates << QStringLiteral("%1 = excluded.%1").arg(name);
        }
    }
    return QStringLiteral(
               "INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (id) DO UPDATE SET %4 "
               "WHERE %1.state = 'started' AND excluded.state = 'ended'")
        .arg(RecordsTable, RecordStore::columns().join(u','), marks.join(u','), updates.join(u','));
}

QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

}  // namespace

QStringList RecordStore::columns() {
    return recordFieldNames();
}

RecordStore::RecordStore(RecordTarget target) : Target(std::move(target)) {
    static QAtomicInt counter;
    ConnectionName = QStringLiteral("tindra-records-%1").arg(counter.fetchAndAddRelaxed(1));
}

RecordStore::~RecordStore() {
    disconnect();
}

void RecordStore::disconnect() {
    if (QSqlDatabase::contains(ConnectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(ConnectionName);
    }
    Connected = false;
}

bool RecordStore::connect(QString* error) {
    disconnect();
    const bool postgres = Target.kind == RecordTarget::Kind::PostgreSQL;
    const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = missingDriverText(postgres);
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, ConnectionName);
        if (postgres) {
            db.setHostName(Target.host);
            db.setPort(Target.port);
            db.setDatabaseName(Target.database);
            db.setUserName(Target.user);
            if (!Target.password.isEmpty()) {
                db.setPassword(Target.password);
            }
            db.setConnectOptions(postgresConnectOptions(Target));
        } else {
            db.setDatabaseName(Target.file);
            db.setConnectOptions(
                QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(recordbounds::SQLiteBusyMs));
        }
        if (!db.open()) {
            *error = postgres ? QStringLiteral("cannot connect: %1").arg(sqlError(db.lastError()))
                              : QStringLiteral("cannot open or create the file: %1")
                                    .arg(sqlError(db.lastError()));
            db = QSqlDatabase();
            disconnect();
            return false;
        }
        QSqlQuery query(db);
        for (const QString& setting : sessionSettings(postgres)) {
            if (!query.exec(setting)) {
                *error = postgres
                             ? QStringLiteral("cannot connect: %1").arg(sqlError(query.lastError()))
                             : QStringLiteral("cannot use the file: %1")
                                   .arg(sqlError(query.lastError()));
                query = QSqlQuery();
                db = QSqlDatabase();
                disconnect();
                return false;
            }
        }
    }
    Connected = true;
    return true;
}

bool RecordStore::prepareSchema(int wanted, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
    const bool postgres = Target.kind == RecordTarget::Kind::PostgreSQL;
    QSqlQuery query(db);
    auto failed = [&](const QString& what) {
        *error = what + QStringLiteral(": ") + sqlError(query.lastError());
        query.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // One transaction holds the check and every step, taking the write lock at once: a second
    // station that starts at the same moment waits and then finds the schema in place.
    if (!query.exec(postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
        return failed(QStringLiteral("cannot write"));
    }
    if (postgres &&
        !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey))) {
        return failed(QStringLiteral("cannot lock the schema"));
    }
    const bool exists = versionTableExists(query, postgres);
    if (query.lastError().isValid()) {
        return failed(QStringLiteral("cannot read the schema"));
    }
    Version = 0;
    if (exists) {
        if (!query.exec(QStringLiteral("SELECT max(version) FROM %1").arg(VersionTable)) ||
            !query.next()) {
            return failed(QStringLiteral("cannot read the schema's version"));
        }
        Version = query.value(0).toInt();
    }
    if (Version > SchemaVersion) {
        query.exec(QStringLiteral("ROLLBACK"));
        *error = QStringLiteral(
                     "the database has schema version %1, newer than this tindra-cli knows (%2): "
                     "update tindra-cli")
                     .arg(Version)
                     .arg(SchemaVersion);
        return false;
    }
    const int from = Version;
    for (int step = from + 1; step <= wanted; ++step) {
        for (const QString& statement : schemaStep(step, postgres)) {
            if (!query.exec(statement)) {
                return failed(from == 0 ? QStringLiteral("cannot create the schema")
                                        : QStringLiteral("cannot migrate the schema from "
                                                         "version %1")
                                              .arg(from));
            }
        }
    }
    if (wanted > from) {
        if (!query.exec(
                QStringLiteral("UPDATE %1 SET version = %2").arg(VersionTable).arg(wanted))) {
            return failed(QStringLiteral("cannot write the schema's version"));
        }
        Version = wanted;
    }
    if (postgres) {
        // A role that may read but not add records is told now, before any device is touched.
        if (!query.exec(
                QStringLiteral("SELECT has_table_privilege('%1', 'INSERT')").arg(RecordsTable)) ||
            !query.next()) {
            return failed(QStringLiteral("cannot check the right to write"));
        }
        if (!query.value(0).toBool()) {
            query.exec(QStringLiteral("ROLLBACK"));
            *error = QStringLiteral("this user may not add records to %1").arg(RecordsTable);
            return false;
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return failed(QStringLiteral("cannot write"));
    }
    return true;
}

bool RecordStore::open(QString* error, int schemaVersion) {
    Reading = false;
    if (!connect(error)) {
        return false;
    }
    if (!prepareSchema(schemaVersion, error)) {
        disconnect();
        return false;
    }
    return true;
}

bool RecordStore::openForReading(QString* error) {
    Reading = true;
    if (Target.kind == RecordTarget::Kind::SQLite && !QFileInfo::exists(Target.file)) {
        *error = QStringLiteral("no such file");
        return false;
    }
    if (!connect(error)) {
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(ConnectionName, false));
    Version = 0;
    if (query.exec(QStringLiteral("SELECT max(version) FROM %1").arg(VersionTable)) &&
        query.next()) {
        Version = query.value(0).toInt();
    }
    if (Version > SchemaVersion) {
        *error = QStringLiteral(
                     "the database has schema version %1, newer than this tindra-cli knows (%2): "
                     "update tindra-cli")
                     .arg(Version)
                     .arg(SchemaVersion);
        disconnect();
        return false;
    }
    return true;
}

bool RecordStore::write(const UpdateRecord& record, QString* error, bool* added) {
    const QJsonObject json = recordToJson(record);
    const QString statement = upsertStatement();
    // A connection that went (a server restart) is tried once more afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Connected || attempt > 0) {
            if (!connect(error)) {
                return false;
            }
        }
        QSqlQuery query(QSqlDatabase::database(ConnectionName, false));
        if (!query.prepare(statement)) {
            *error = QStringLiteral("cannot write: ") + sqlError(query.lastError());
            continue;
        }
        for (const RecordField& field : recordFields()) {
            const QJsonValue value = json.value(field.name);
            switch (field.type) {
                case FieldType::Text:
                case FieldType::Time:
                    query.addBindValue(value.isString() ? QVariant(value.toString())
                                                        : QVariant(QString()));
                    break;
                case FieldType::Integer:
                case FieldType::BigInteger:
                    query.addBindValue(value.isDouble() ? QVariant(qint64(value.toDouble()))
                                                        : QVariant(QMetaType::fromType<qint64>()));
                    break;
                case FieldType::Real:
                    query.addBindValue(value.isDouble() ? QVariant(value.toDouble())
                                                        : QVariant(QMetaType::fromType<double>()));
                    break;
            }
        }
        if (query.exec()) {
            if (added != nullptr) {
                *added = query.numRowsAffected() > 0;
            }
            return true;
        }
        *error = QStringLiteral("cannot write: ") + sqlError(query.lastError());
    }
    Connected = false;
    return false;
}

bool RecordStore::write(const UpdateRecord& record, QDeadlineTimer deadline, QString* error,
                        bool* added) {
    Q_UNUSED(deadline);
    return write(record, error, added);
}

bool RecordStore::read(const QDateTime& since, QList<UpdateRecord>* records, QString* error) {
    records->clear();
    if (!Connected && !(Reading ? openForReading(error) : open(error))) {
        return false;
    }
    if (Version == 0) {
        return true;
    }
    QSqlQuery query(QSqlDatabase::database(ConnectionName, false));
    query.setForwardOnly(true);
    QString statement = QStringLiteral("SELECT %1 FROM %2").arg(columns().join(u','), RecordsTable);
    if (since.isValid()) {
        statement += QStringLiteral(" WHERE started >= ?");
    }
    statement += QStringLiteral(" ORDER BY started, id");
    if (!query.prepare(statement)) {
        *error = QStringLiteral("cannot read: ") + sqlError(query.lastError());
        return false;
    }
    if (since.isValid()) {
        query.addBindValue(isoTime(since));
    }
    if (!query.exec()) {
        *error = QStringLiteral("cannot read: ") + sqlError(query.lastError());
        return false;
    }
    while (query.next()) {
        QJsonObject json;
        const QList<RecordField>& fields = recordFields();
        for (int i = 0; i < int(fields.size()); ++i) {
            const QVariant value = query.value(i);
            if (value.isNull()) {
                continue;
            }
            const QString& name = fields[i].name;
            switch (fields[i].type) {
                case FieldType::Time:
                    json.insert(name, value.metaType() == QMetaType::fromType<QDateTime>()
                                          ? isoTime(value.toDateTime())
                                          : value.toString());
                    break;
                case FieldType::Text:
                    json.insert(name, value.toString());
                    break;
                case FieldType::Integer:
                case FieldType::BigInteger:
                    json.insert(name, double(value.toLongLong()));
                    break;
                case FieldType::Real:
                    json.insert(name, value.toDouble());
                    break;
            }
        }
        UpdateRecord record;
        QString why;
        if (!recordFromJson(json, &record, &why)) {
            *error = QStringLiteral("a record in the database is not readable (%1): %2")
                         .arg(json.value(QStringLiteral("id")).toString(), why);
            return false;
        }
        records->append(record);
    }
    return true;
}
