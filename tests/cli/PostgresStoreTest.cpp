// The record store against real PostgreSQL servers that the tests start themselves
// (PostgresCluster): the record through the client library and back, the URI forms the library
// knows, parameters that stay values, passwords kept out of every message, a frozen server that
// never answers, and a standby that takes over once promoted.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <algorithm>

#include "PostgresCluster.h"
#include "RecordStore.h"
#include "RecordTarget.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString Password = QStringLiteral("line-pw-9d41");
const QDateTime Noon = QDateTime(QDate(2026, 12, 1), QTime(12, 0, 0, 125), Qt::UTC);
// Far above every bound a test sets, far below the server's own time-outs and a hang.
constexpr qint64 PromptMs = 8000;

UpdateRecord fullRecord(const QDateTime& started = Noon) {
    UpdateRecord r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.state = RecordEnded;
    r.started = started;
    r.ended = started.addMSecs(14876);
    r.station = QStringLiteral("line-2");
    r.operatorName = QStringLiteral("Åsa 'O\"Neil'; --");
    r.port = QStringLiteral("COM33");
    r.usbVendorId = QStringLiteral("10c4");
    r.usbProductId = QStringLiteral("ea60");
    r.usbSerial = QStringLiteral("0001");
    r.usbLocation = QStringLiteral("1-1.4");
    r.bootloaderVersion = QStringLiteral("1.06");
    r.bootBlockStart = 0xF800;
    r.firmwareFile = QStringLiteral("device-2.4.hex");
    r.firmwareFileSha256 = QString(64, u'a');
    r.firmwareSha256 = QString(64, u'b');
    r.firmwareSize = 5000000000LL;
    r.result = QStringLiteral("OK");
    r.secondsOf(UpdateStep::Open) = 0.012;
    r.secondsOf(UpdateStep::Probe) = 0.1 + 0.2;
    r.secondsOf(UpdateStep::Write) = 11.1;
    r.wireBytes = 66000;
    r.seconds = 14.876;
    r.limitSeconds = 1.0 / 3.0;
    r.cliVersion = QStringLiteral("0.1");
    r.slot = QStringLiteral("bay 'A'");
    r.attempt = 3;
    return r;
}

RecordTarget targetOf(const QString& text) {
    RecordTarget target;
    QString error;
    EXPECT_TRUE(parseRecordTarget(text, &target, &error)) << error.toStdString();
    return target;
}

class PostgresStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Pg = new PostgresCluster;
        QString error;
        Ready = Pg->init(&error) &&
                Pg->sql(QStringLiteral("postgres"),
                        {QStringLiteral("CREATE ROLE line LOGIN PASSWORD '%1'").arg(Password),
                         QStringLiteral("CREATE DATABASE updates OWNER line"),
                         QStringLiteral("CREATE DATABASE other OWNER line")},
                        &error);
        SetUpError = error;
    }
    static void TearDownTestSuite() {
        delete Pg;
        Pg = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(Ready) << SetUpError.toStdString(); }

    // How many records of `id` the database holds.
    static int held(const QString& id, const QString& database = QStringLiteral("updates")) {
        QList<QStringList> rows;
        QString error;
        EXPECT_TRUE(
            Pg->sql(database,
                    {QStringLiteral("SELECT count(*) FROM update_records WHERE id = '%1'").arg(id)},
                    &error, &rows))
            << error.toStdString();
        return rows.isEmpty() ? -1 : rows[0][0].toInt();
    }

    static PostgresCluster* Pg;
    static bool Ready;
    static QString SetUpError;
};

PostgresCluster* PostgresStore::Pg = nullptr;
bool PostgresStore::Ready = false;
QString PostgresStore::SetUpError;

// Every field crosses as a parameter in text form and comes back as it was: times to the
// millisecond in UTC, 64-bit sizes, doubles to the last bit, quotes in texts; a started record is
// completed once and an ended one never changed.
TEST_F(PostgresStore, KeepsEveryFieldAndCompletesAStartedRecordOnce) {
    RecordStore store(targetOf(Pg->uri(QStringLiteral("line"), Password)));
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    EXPECT_EQ(store.schemaVersion(), RecordStore::SchemaVersion);

    const UpdateRecord ended = fullRecord();
    UpdateRecord started = fullRecord(Noon.addSecs(60));
    started.state = RecordStarted;
    started.ended = QDateTime();
    started.result.clear();
    UpdateRecord completed = started;
    completed.state = RecordEnded;
    completed.ended = started.started.addSecs(20);
    completed.result = QStringLiteral("Error during erasing");
    completed.exitCode = 1;
    UpdateRecord changed = ended;
    changed.result = QStringLiteral("changed");

    const struct {
        const UpdateRecord& record;
        bool added;
    } writes[] = {
        {ended, true}, {started, true}, {completed, true}, {completed, false}, {changed, false}};
    for (const auto& w : writes) {
        bool added = !w.added;
        ASSERT_TRUE(store.write(w.record, &error, &added)) << error.toStdString();
        EXPECT_EQ(added, w.added) << w.record.state.toStdString();
    }

    QList<UpdateRecord> read;
    ASSERT_TRUE(store.read(Noon.addSecs(-1), &read, &error)) << error.toStdString();
    QList<UpdateRecord> ours;
    for (const UpdateRecord& r : read) {
        if (r.id == ended.id || r.id == started.id) {
            ours << r;
        }
    }
    ASSERT_EQ(ours.size(), 2);
    EXPECT_EQ(recordToJson(ours[0]), recordToJson(ended));
    EXPECT_EQ(recordToJson(ours[1]), recordToJson(completed));

    // The same records through a store that only reads.
    RecordStore reader(targetOf(Pg->uri(QStringLiteral("line"), Password)));
    ASSERT_TRUE(reader.openForReading(&error)) << error.toStdString();
    ASSERT_TRUE(reader.read(Noon.addSecs(30), &read, &error)) << error.toStdString();
    EXPECT_TRUE(std::any_of(read.begin(), read.end(),
                            [&](const UpdateRecord& r) { return r.id == completed.id; }));
    EXPECT_FALSE(std::any_of(read.begin(), read.end(),
                             [&](const UpdateRecord& r) { return r.id == ended.id; }));
}

// A database of version 3 is read as it is and brought to the current version in place: its
// records keep theirs, without slot or attempt, and the attempt of the next update is counted
// from them.
TEST_F(PostgresStore, MigratesVersion3AndCountsAttemptsFromItsRecords) {
    QString error;
    ASSERT_TRUE(Pg->sql(QStringLiteral("postgres"),
                        {QStringLiteral("CREATE DATABASE older OWNER line")}, &error))
        << error.toStdString();
    const RecordTarget target =
        targetOf(Pg->uri(QStringLiteral("line"), Password, QStringLiteral("older")));
    UpdateRecord failed = fullRecord();
    failed.slot.clear();
    failed.attempt.reset();
    failed.result = QStringLiteral("Device not found");
    {
        RecordStore version3(target);
        ASSERT_TRUE(version3.open(&error, 3)) << error.toStdString();
        QStringList names = RecordStore::columns();
        names.removeAll(QStringLiteral("slot"));
        names.removeAll(QStringLiteral("attempt"));
        const QJsonObject json = recordToJson(failed);
        QStringList values;
        for (const QString& name : names) {
            const QJsonValue value = json.value(name);
            values << (value.isUndefined() ? QStringLiteral("NULL")
                       : value.isString()  ? QStringLiteral("'%1'").arg(value.toString().replace(
                                                 u'\'', QStringLiteral("''")))
                                           : QString::number(value.toDouble(), 'g', 17));
        }
        ASSERT_TRUE(Pg->sql(QStringLiteral("older"),
                            {QStringLiteral("INSERT INTO update_records (%1) VALUES (%2)")
                                 .arg(names.join(u','), values.join(u','))},
                            &error))
            << error.toStdString();
    }
    QList<UpdateRecord> read;
    {
        RecordStore reader(target);
        ASSERT_TRUE(reader.openForReading(&error)) << error.toStdString();
        EXPECT_EQ(reader.schemaVersion(), 3);
        ASSERT_TRUE(reader.read(QDateTime(), &read, &error)) << error.toStdString();
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(recordToJson(read[0]), recordToJson(failed));
    }
    RecordStore store(target);
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    EXPECT_EQ(store.schemaVersion(), RecordStore::SchemaVersion);
    UpdateRecord next = fullRecord(Noon.addSecs(60));
    next.state = RecordStarted;
    next.ended = QDateTime();
    int attempt = 0;
    ASSERT_TRUE(store.attemptOf(next, QDeadlineTimer(recordbounds::AttemptsMs), &attempt, &error))
        << error.toStdString();
    EXPECT_EQ(attempt, 2);
    next.attempt = attempt;
    ASSERT_TRUE(store.write(next, &error)) << error.toStdString();
    ASSERT_TRUE(store.read(QDateTime(), &read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(recordToJson(read[0]), recordToJson(failed));
    EXPECT_EQ(recordToJson(read[1]), recordToJson(next));
}

// Every form of the library's URI reaches the database; the application's name is ours unless
// the URI names one.
TEST_F(PostgresStore, ReachesTheDatabaseByEveryFormOfUri) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString serviceFile = work.filePath(QStringLiteral("pg_service.conf"));
    {
        QFile file(serviceFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[line-db]\nhost=127.0.0.1\nport=%1\ndbname=updates\nuser=line\n"
                                  "password=%2\n")
                       .arg(Pg->port())
                       .arg(Password)
                       .toUtf8());
    }
    qputenv("PGSERVICEFILE", serviceFile.toLocal8Bit());
    const int deadPort = freeLoopbackPort();
    const struct {
        const char* name;
        QString uri;
        const char* application;
    } cases[] = {
        {"host and port in the query",
         QStringLiteral("postgresql:///updates?host=127.0.0.1&port=%1&user=line&password=%2")
             .arg(Pg->port())
             .arg(Password),
         "tindra-cli"},
        {"the local socket",
         QStringLiteral("postgresql:///updates?host=%1&port=%2&user=line&password=%3")
             .arg(QString::fromUtf8(QUrl::toPercentEncoding(Pg->socketFolder())),
                  QString::number(Pg->port()), Password),
         "tindra-cli"},
        {"several hosts, the first one dead",
         QStringLiteral("postgresql://line:%1@127.0.0.1:%2,127.0.0.1:%3/updates"
                        "?application_name=station%207")
             .arg(Password)
             .arg(deadPort)
             .arg(Pg->port()),
         "station 7"},
        {"a service", QStringLiteral("PostgreSQL://?service=line-db"), "tindra-cli"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStore store(targetOf(c.uri));
        QString error;
        ASSERT_TRUE(store.open(&error)) << error.toStdString();
        const UpdateRecord record = fullRecord();
        ASSERT_TRUE(store.write(record, &error)) << error.toStdString();
        EXPECT_EQ(held(record.id), 1);
        QList<QStringList> rows;
        ASSERT_TRUE(Pg->sql(QStringLiteral("postgres"),
                            {QStringLiteral("SELECT application_name FROM pg_stat_activity "
                                            "WHERE usename = 'line'")},
                            &error, &rows))
            << error.toStdString();
        EXPECT_EQ(rows, QList<QStringList>{QStringList{QLatin1String(c.application)}});
    }
    qunsetenv("PGSERVICEFILE");
}

// A value that reads like more parameters stays one value: nothing reaches the other database.
// Passwords stay out of every message, however the target gives them.
TEST_F(PostgresStore, ValuesStayValuesAndPasswordsStayHidden) {
    const QString base =
        QStringLiteral("postgresql://line:%1@127.0.0.1:%2").arg(Password).arg(Pg->port());
    const struct {
        const char* name;
        QString uri;
        const char* error;
    } cases[] = {
        {"sslmode with more parameters",
         base + QStringLiteral("/updates?sslmode=disable%20dbname%3Dother"),
         "invalid sslmode value"},
        {"a database name with more parameters",
         base + QStringLiteral("/?dbname=other%20user%3Dpostgres"), "does not exist"},
        {"a wrong password in the user information",
         QStringLiteral("postgresql://line:Wr0ng-pw@127.0.0.1:%1/other").arg(Pg->port()),
         "password authentication failed"},
        {"a wrong password in the query",
         QStringLiteral("postgresql://127.0.0.1:%1/other?user=line&password=Wr0ng-pw")
             .arg(Pg->port()),
         "password authentication failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStore store(targetOf(c.uri));
        QString error;
        EXPECT_FALSE(store.open(&error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        EXPECT_FALSE(error.contains(Password)) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Wr0ng-pw"))) << error.toStdString();
    }
    QList<QStringList> rows;
    QString error;
    ASSERT_TRUE(Pg->sql(QStringLiteral("other"),
                        {QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = "
                                        "'public'")},
                        &error, &rows))
        << error.toStdString();
    EXPECT_EQ(rows, QList<QStringList>{QStringList{QStringLiteral("0")}});
}

// A server that stopped answering (its processes frozen, the kernel still keeping the
// connections): a write, an open and a read each give up by their deadline while it is still
// frozen; once it runs again the next write connects afresh and succeeds.
TEST_F(PostgresStore, CallsToAFrozenServerEndByTheirDeadline) {
    RecordStore store(targetOf(Pg->uri(QStringLiteral("line"), Password)));
    RecordStore looking(targetOf(Pg->uri(QStringLiteral("line"), Password)));
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    ASSERT_TRUE(looking.open(&error)) << error.toStdString();
    ASSERT_TRUE(Pg->freeze(&error)) << error.toStdString();

    const UpdateRecord record = fullRecord();
    QElapsedTimer took;
    took.start();
    // The look-up of a device's earlier attempts, made before its update starts, as well.
    int attempt = 0;
    EXPECT_FALSE(looking.attemptOf(record, QDeadlineTimer(1500), &attempt, &error));
    EXPECT_LT(took.elapsed(), PromptMs);
    EXPECT_TRUE(error.contains(QStringLiteral("earlier attempts: no answer within 1.5 s")))
        << error.toStdString();

    took.restart();
    EXPECT_FALSE(store.write(record, QDeadlineTimer(1500), &error));
    EXPECT_LT(took.elapsed(), PromptMs);
    EXPECT_TRUE(error.contains(QStringLiteral("no answer within 1.5 s"))) << error.toStdString();

    RecordStore opening(targetOf(Pg->uri(QStringLiteral("line"), Password)));
    took.restart();
    EXPECT_FALSE(opening.open(QDeadlineTimer(1500), &error));
    EXPECT_LT(took.elapsed(), PromptMs);
    EXPECT_TRUE(error.contains(QStringLiteral("cannot connect: no answer within 1.5 s")))
        << error.toStdString();

    QList<UpdateRecord> read;
    took.restart();
    EXPECT_FALSE(opening.read(QDateTime(), QDeadlineTimer(1500), &read, &error));
    EXPECT_LT(took.elapsed(), PromptMs);

    ASSERT_TRUE(Pg->thaw(&error)) << error.toStdString();
    bool added = false;
    ASSERT_TRUE(store.write(record, &error, &added)) << error.toStdString();
    EXPECT_EQ(held(record.id), 1);
}

// A primary and its streaming standby, both named by one URI that asks for a server that takes
// writes: the primary takes them; with it stopped none is taken (the standby only reads), and
// the write says so within its bound; once the standby is promoted the next write reaches it.
TEST(PostgresStandby, TheStandbyTakesTheWritesOncePromoted) {
    PostgresCluster primary;
    QString error;
    ASSERT_TRUE(primary.init(&error)) << error.toStdString();
    ASSERT_TRUE(primary.sql(QStringLiteral("postgres"),
                            {QStringLiteral("CREATE ROLE line LOGIN PASSWORD '%1'").arg(Password),
                             QStringLiteral("CREATE DATABASE updates OWNER line")},
                            &error))
        << error.toStdString();
    PostgresCluster standby;
    ASSERT_TRUE(standby.initStandby(primary, &error)) << error.toStdString();

    const RecordTarget target =
        targetOf(QStringLiteral("postgresql://line:%1@127.0.0.1:%2,127.0.0.1:%3/updates"
                                "?target_session_attrs=read-write")
                     .arg(Password)
                     .arg(primary.port())
                     .arg(standby.port()));
    RecordStore store(target);
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    const UpdateRecord first = fullRecord();
    ASSERT_TRUE(store.write(first, &error)) << error.toStdString();
    QList<QStringList> rows;
    ASSERT_TRUE(primary.sql(QStringLiteral("updates"),
                            {QStringLiteral("SELECT id FROM update_records")}, &error, &rows))
        << error.toStdString();
    EXPECT_EQ(rows, QList<QStringList>{QStringList{first.id}});

    ASSERT_TRUE(primary.stop(&error)) << error.toStdString();
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(store.write(fullRecord(), QDeadlineTimer(3000), &error));
    EXPECT_LT(took.elapsed(), PromptMs);
    EXPECT_TRUE(error.contains(QStringLiteral("cannot connect"))) << error.toStdString();

    ASSERT_TRUE(standby.promote(&error)) << error.toStdString();
    const UpdateRecord afterwards = fullRecord(Noon.addSecs(60));
    ASSERT_TRUE(store.write(afterwards, &error)) << error.toStdString();
    rows.clear();
    ASSERT_TRUE(standby.sql(QStringLiteral("updates"),
                            {QStringLiteral("SELECT id FROM update_records ORDER BY started")},
                            &error, &rows))
        << error.toStdString();
    EXPECT_EQ(rows, (QList<QStringList>{QStringList{first.id}, QStringList{afterwards.id}}));
}

}  // namespace
