// tindra-cli flash keeping records in a real PostgreSQL server that the test starts: a fresh
// cluster in a temporary folder, run by an unprivileged user on a port of its own, password
// authentication (scram-sha-256) over 127.0.0.1; stopped at the end. Two stations at once, the
// server going away during a batch and coming back, a server that stops answering during a
// batch, a primary lost and its standby promoted during a batch, pushes of the spool, and the
// targets refused before any device is touched.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "DeviceSim.h"
#include "PostgresCluster.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr int RunTimeoutMs = 120000;
// Far beyond every bound of a record's write and the devices' own time: a run or a condition
// that takes longer waits for ever.
constexpr int PromptMs = 60000;
const QString Password = QStringLiteral("line-pw-71c3");

std::vector<std::string> fastDevice(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--no-pacing", "--erase-ms", "0", "--write-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Polls until `condition` holds; false when it did not within `ms`.
bool waitUntil(const std::function<bool()>& condition, int ms = PromptMs) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(25);
    }
    return true;
}

// The line's role and database in a fresh cluster of a test's own, for a test that freezes,
// stops or replaces its server.
bool initLineServer(PostgresCluster& cluster, QString* error) {
    return cluster.init(error) &&
           cluster.sql(QStringLiteral("postgres"),
                       {QStringLiteral("CREATE ROLE line LOGIN PASSWORD '%1'").arg(Password),
                        QStringLiteral("CREATE DATABASE updates OWNER line")},
                       error);
}

// The rows of `statement` in the cluster's records database; none while it has no answer.
QList<QStringList> rowsOf(const PostgresCluster& cluster, const QString& statement) {
    QList<QStringList> rows;
    QString error;
    cluster.sql(QStringLiteral("updates"), {statement}, &error, &rows);
    return rows;
}

// Each device's object of a flash's JSON report, by port.
QHash<QString, QJsonObject> devicesOf(const QString& json) {
    QHash<QString, QJsonObject> byPort;
    for (const QJsonValue& device : QJsonDocument::fromJson(json.toUtf8())["devices"].toArray()) {
        byPort.insert(device["port"].toString(), device.toObject());
    }
    return byPort;
}

class RecordPostgres : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Pg = new PostgresCluster;
        QString error;
        Ready = Pg->init(&error) &&
                Pg->sql(QStringLiteral("postgres"),
                        {QStringLiteral("CREATE ROLE line LOGIN PASSWORD '%1'").arg(Password),
                         QStringLiteral("CREATE ROLE reader LOGIN PASSWORD '%1'").arg(Password),
                         QStringLiteral("CREATE DATABASE updates OWNER line")},
                        &error);
        SetUpError = error;
    }
    static void TearDownTestSuite() {
        QString error;
        Pg->stop(&error);
        delete Pg;
        Pg = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(Ready) << SetUpError.toStdString();
        ASSERT_TRUE(Work.isValid());
        ASSERT_TRUE(QDir().mkpath(portDir()));
        Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert(QStringLiteral("NORVCOMM_PORT_DIR"), portDir());
        Environment.insert(QStringLiteral("XDG_DATA_HOME"), Work.filePath("data"));
        Environment.insert(QStringLiteral("HOME"), Work.path());
        Environment.remove(QStringLiteral("TINDRA_RECORD"));
        Environment.remove(QStringLiteral("PGPASSWORD"));
    }

    QString portDir() const { return Work.filePath(QStringLiteral("ports")); }

    // Whether a spool of this test's holds the ended record of the device on `port`.
    bool spooledEnded(const QString& port) const {
        const QDir spool(Work.filePath(QStringLiteral("data/tindra-cli/spool")));
        for (const QString& name : spool.entryList({QStringLiteral("*.jsonl")}, QDir::Files)) {
            QFile file(spool.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QJsonObject record = QJsonDocument::fromJson(line).object();
                if (record["port"].toString() == port && record["state"].toString() == "ended") {
                    return true;
                }
            }
        }
        return false;
    }

    std::unique_ptr<DeviceSim> device(int com, std::vector<std::string> args) {
        const QString name = QStringLiteral("COM%1").arg(com);
        auto sim = std::make_unique<DeviceSim>(std::move(args), name.toStdString());
        EXPECT_TRUE(
            QFile::link(QString::fromStdString(sim->devicePath()), QDir(portDir()).filePath(name)));
        return sim;
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QProcessEnvironment& environment) {
        return startCli(arguments, environment, Work.path());
    }

    using Result = CliProcessResult;
    static Result finish(QProcess& cli, const QString& errSoFar = {}) {
        return finishCli(cli, RunTimeoutMs, errSoFar);
    }
    Result run(const QStringList& arguments, const QProcessEnvironment& environment) {
        auto cli = start(arguments, environment);
        return finish(*cli);
    }
    QProcessEnvironment withPassword() const {
        QProcessEnvironment e = Environment;
        e.insert(QStringLiteral("PGPASSWORD"), Password);
        return e;
    }

    // Every record in the server: port, station and id, by port. None in a database that has no
    // schema yet when `beforeAny`.
    QList<QStringList> records(bool beforeAny = false) {
        QList<QStringList> rows;
        QString error;
        const bool read = Pg->sql(QStringLiteral("updates"),
                                  {QStringLiteral("SELECT port, station, id, result, "
                                                  "extract(epoch FROM ended - started) FROM "
                                                  "update_records ORDER BY port, id")},
                                  &error, &rows);
        EXPECT_TRUE(read || beforeAny) << error.toStdString();
        return rows;
    }

    static PostgresCluster* Pg;
    static bool Ready;
    static QString SetUpError;
    QTemporaryDir Work;
    QProcessEnvironment Environment;
};

PostgresCluster* RecordPostgres::Pg = nullptr;
bool RecordPostgres::Ready = false;
QString RecordPostgres::SetUpError;

// Refused targets first, while the database is fresh: a role without the right to create the
// schema stops the run as a wrong password and a server that does not answer do.
TEST_F(RecordPostgres, RefusedTargetsTouchNoDevice) {
    auto sim = device(40, fastDevice());
    const int closedPort = freeLoopbackPort();
    const struct {
        const char* name;
        QString target;
        const char* message;
        QString shown;  // how the message names the target
    } cases[] = {
        {"wrong password", Pg->uri(QStringLiteral("line"), QStringLiteral("wrong-s3cret")),
         "password authentication failed", Pg->uri(QStringLiteral("line"), QStringLiteral("****"))},
        {"no server",
         QStringLiteral("postgresql://line:wrong-s3cret@127.0.0.1:%1/updates").arg(closedPort),
         "cannot connect",
         QStringLiteral("postgresql://line:****@127.0.0.1:%1/updates").arg(closedPort)},
        {"no right to create the schema", Pg->uri(QStringLiteral("reader"), Password),
         "cannot create the schema", Pg->uri(QStringLiteral("reader"), QStringLiteral("****"))},
        // No "//": neither a URI nor a file.
        {"a scheme without //", QStringLiteral("postgres:line:wrong-s3cret@db-host"),
         "begins with postgresql://", QStringLiteral("postgres:line:****@db-host")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result =
            run({"flash", "--port", "COM40", "--record", c.target, "--json"}, Environment);
        EXPECT_EQ(result.exitCode, 7) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.message))) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.shown)) << result.err.toStdString();
        EXPECT_FALSE(result.mentions(QStringLiteral("wrong-s3cret")));
        EXPECT_FALSE(result.mentions(Password));
    }
    // Nothing was made of the last one in the folder it ran in.
    EXPECT_EQ(QDir(Work.path()).entryList(QDir::Files), QStringList());

    // Once the schema is there: a role that may read but not add records.
    ASSERT_EQ(
        run({"flash", "--port", "COM40", "--record", Pg->uri("line"), "--quiet"}, withPassword())
            .exitCode,
        0);
    QString error;
    ASSERT_TRUE(Pg->sql(QStringLiteral("updates"),
                        {QStringLiteral("GRANT SELECT ON update_records, tindra_schema TO reader")},
                        &error))
        << error.toStdString();
    const Result reader =
        run({"flash", "--port", "COM40", "--record", Pg->uri(QStringLiteral("reader"))},
            withPassword());
    EXPECT_EQ(reader.exitCode, 7);
    EXPECT_TRUE(reader.err.contains(QStringLiteral("this user may not add records")))
        << reader.err.toStdString();
    sim->stop();
    int received = 0;
    for (const auto& line : sim->transcript()) {
        received += line.dir == "rx" && line.kind == "dev" ? 1 : 0;
    }
    // Only the one run that was let through reached the device.
    EXPECT_EQ(received, 2);
}

TEST_F(RecordPostgres, TwoStationsThenTheServerGoesAndComesBack) {
    const QList<QStringList> before = records(true);
    std::vector<std::unique_ptr<DeviceSim>> devices;
    for (int com = 50; com < 54; ++com) {
        devices.push_back(device(com, fastDevice()));
    }
    // Slow writes: the server is stopped while they go on.
    devices.push_back(device(54, fastDevice({"--write-ms", "150"})));
    devices.push_back(device(55, fastDevice({"--write-ms", "150"})));

    // Station A has the password in its URI, station B from PGPASSWORD.
    auto a = start({"flash", "--port", "COM50", "--port", "COM51", "--station", "A", "--record",
                    Pg->uri(QStringLiteral("line"), Password), "--quiet"},
                   Environment);
    auto b = start({"flash", "--port", "COM52", "--port", "COM53", "--station", "B", "--record",
                    Pg->uri(QStringLiteral("line")), "--quiet"},
                   withPassword());
    const Result ra = finish(*a);
    const Result rb = finish(*b);
    ASSERT_EQ(ra.exitCode, 0) << ra.err.toStdString();
    ASSERT_EQ(rb.exitCode, 0) << rb.err.toStdString();
    EXPECT_FALSE(ra.mentions(Password));

    // The third batch: the server stops once its first write progress shows.
    auto c = start({"flash", "--port", "COM54", "--port", "COM55", "--station", "C", "--record",
                    Pg->uri(QStringLiteral("line")), "--json"},
                   withPassword());
    QString progress;
    c->setReadChannel(QProcess::StandardError);
    for (int i = 0; i < 600 && !progress.contains(QStringLiteral(": write")); ++i) {
        c->waitForReadyRead(50);
        progress += QString::fromUtf8(c->readAllStandardError());
    }
    ASSERT_TRUE(progress.contains(QStringLiteral(": write"))) << progress.toStdString();
    QString error;
    ASSERT_TRUE(Pg->stop(&error)) << error.toStdString();
    const Result rc = finish(*c, progress);
    ASSERT_TRUE(Pg->start(&error)) << error.toStdString();
    EXPECT_EQ(rc.exitCode, 0) << rc.err.toStdString();
    EXPECT_TRUE(rc.err.contains(QStringLiteral("2 record(s) wait in"))) << rc.err.toStdString();
    const QJsonObject summary =
        QJsonDocument::fromJson(rc.out.toUtf8())["summary"].toObject()["records"].toObject();
    EXPECT_EQ(summary["spooled"].toInt(), 2) << rc.out.toStdString();
    EXPECT_EQ(summary["written"].toInt(), 0);

    // The password from the client library's password file this time.
    QFile passfile(Work.filePath(QStringLiteral("pgpass")));
    ASSERT_TRUE(passfile.open(QIODevice::WriteOnly));
    passfile.write(
        QStringLiteral("127.0.0.1:%1:updates:line:%2\n").arg(Pg->port()).arg(Password).toUtf8());
    passfile.close();
    ASSERT_EQ(chmod(passfile.fileName().toLocal8Bit().constData(), 0600), 0);
    QProcessEnvironment withFile = Environment;
    withFile.insert(QStringLiteral("PGPASSFILE"), passfile.fileName());
    const Result push =
        run({"records", "push", "--record", Pg->uri(QStringLiteral("line"))}, withFile);
    EXPECT_EQ(push.exitCode, 0) << push.err.toStdString();
    EXPECT_TRUE(push.out.startsWith(QStringLiteral("2 record(s) written to")))
        << push.out.toStdString();
    const Result again =
        run({"records", "push", "--record", Pg->uri(QStringLiteral("line"))}, withFile);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("no records wait"))) << again.out.toStdString();

    for (auto& d : devices) {
        d->stop();
    }
    // Every update there once, with its station, and nothing else added.
    QList<QStringList> added = records();
    for (const QStringList& row : before) {
        added.removeOne(row);
    }
    ASSERT_EQ(added.size(), 6);
    const char* const stations[] = {"A", "A", "B", "B", "C", "C"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(added[i][0], QStringLiteral("COM%1").arg(50 + i));
        EXPECT_EQ(added[i][1], QLatin1String(stations[i]));
        EXPECT_EQ(added[i][3], QStringLiteral("OK"));
        EXPECT_GT(added[i][4].toDouble(), 1.0);
    }

    // The reading command sees them from the server.
    const Result read =
        run({"records", "--record", Pg->uri(QStringLiteral("line")), "--station", "C", "--json"},
            withFile);
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(read.out.toUtf8())["records"].toArray().size(), 2);
}

// The line's server stops answering during a batch (its processes frozen, the kernel still
// keeping their connections): the run ends while it is still frozen, every device OK, each end
// noticed at once although a write hangs meanwhile, and each record spooled with the worker's own
// times. Once the server answers again a push completes every device's record exactly once.
TEST_F(RecordPostgres, FrozenServerHoldsNeitherTheRunNorTheDevicesEnds) {
    PostgresCluster server;
    QString error;
    ASSERT_TRUE(initLineServer(server, &error)) << error.toStdString();
    const QStringList ports{"COM60", "COM61", "COM62", "COM63"};
    std::vector<std::unique_ptr<DeviceSim>> devices;
    for (int com = 60; com < 63; ++com) {
        devices.push_back(device(com, fastDevice({"--write-ms", "100"})));
    }
    // Still writing long after the others' records met the frozen server.
    devices.push_back(device(63, fastDevice({"--write-ms", "400"})));
    QStringList arguments{"flash", "--record", server.uri(QStringLiteral("line")), "--json",
                          "--quiet"};
    for (const QString& port : ports) {
        arguments << "--port" << port;
    }
    auto cli = start(arguments, withPassword());
    // Frozen once every started record is in, before any device has ended.
    ASSERT_TRUE(waitUntil([&server] {
        const QList<QStringList> rows = rowsOf(
            server, QStringLiteral("SELECT count(*) FROM update_records WHERE state = 'started'"));
        return !rows.isEmpty() && rows[0][0] == QLatin1String("4");
    })) << server.log().toStdString();
    ASSERT_TRUE(server.freeze(&error)) << error.toStdString();
    // Thawed only after the run's end: a run still waiting for the server is killed here and
    // reads as exit code -1.
    const Result result = finishCli(*cli, PromptMs);
    ASSERT_TRUE(server.thaw(&error)) << error.toStdString();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    const QHash<QString, QJsonObject> report = devicesOf(result.out);
    ASSERT_EQ(report.size(), 4) << result.out.toStdString();
    for (const QString& port : ports) {
        SCOPED_TRACE(port.toStdString());
        const QJsonObject d = report[port];
        EXPECT_EQ(d["result"].toString(), "OK");
        const QString record = d["record"].toString();
        EXPECT_TRUE(record == "spooled" || record == "written") << record.toStdString();
        // The parent saw each worker's end while the writer's thread waited on the server.
        ASSERT_TRUE(d.contains("noticed_after_end"));
        EXPECT_LT(d["noticed_after_end"].toDouble(), 2.0);
        EXPECT_NEAR(d["update_seconds"].toDouble(), d["seconds"]["total"].toDouble(), 0.005);
        EXPECT_LE(d["record_write_seconds"].toDouble(), 12.0);
    }
    EXPECT_EQ(report["COM63"]["record"].toString(), "spooled");
    const QJsonObject summary =
        QJsonDocument::fromJson(result.out.toUtf8())["summary"]["records"].toObject();
    EXPECT_EQ(summary["lost"].toInt(), 0);
    EXPECT_GE(summary["spooled"].toInt(), 1);

    const Result push =
        run({"records", "push", "--record", server.uri(QStringLiteral("line"))}, withPassword());
    EXPECT_EQ(push.exitCode, 0) << push.err.toStdString();
    for (auto& d : devices) {
        d->stop();
    }
    // One ended record per device, with the update's time as the worker measured it.
    const QList<QStringList> rows =
        rowsOf(server, QStringLiteral("SELECT port, state, result, extract(epoch FROM ended - "
                                      "started) FROM update_records ORDER BY port"));
    ASSERT_EQ(rows.size(), 4) << server.log().toStdString();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(ports[i].toStdString());
        EXPECT_EQ(rows[i][0], ports[i]);
        EXPECT_EQ(rows[i][1], QStringLiteral("ended"));
        EXPECT_EQ(rows[i][2], QStringLiteral("OK"));
        EXPECT_NEAR(rows[i][3].toDouble(), report[ports[i]]["update_seconds"].toDouble(), 0.002);
    }
}

// A line's server with a streaming standby, both in the target with a session that takes writes:
// during a batch the primary is stopped and then the standby promoted. The record of the device
// that ended before is on the primary (and so on the standby), those that ended in between are
// spooled, the one that ended after reaches the promoted standby; after a push the promoted
// standby holds every device's record once, all ended.
TEST_F(RecordPostgres, PrimaryLostAndStandbyPromotedDuringABatch) {
    PostgresCluster primary;
    QString error;
    ASSERT_TRUE(initLineServer(primary, &error)) << error.toStdString();
    PostgresCluster standby;
    ASSERT_TRUE(standby.initStandby(primary, &error)) << error.toStdString();
    const QString target = QStringLiteral(
                               "postgresql://line:%1@127.0.0.1:%2,127.0.0.1:%3/updates"
                               "?target_session_attrs=read-write")
                               .arg(Password)
                               .arg(primary.port())
                               .arg(standby.port());

    // The lengths lie apart by far more than a stop, a promotion and the 10 s in which records go
    // straight to the spool after a failed write: COM70 ends first, COM71 and COM72 once the
    // primary is gone, COM73 long after the promotion.
    std::vector<std::unique_ptr<DeviceSim>> devices;
    devices.push_back(device(70, fastDevice()));
    devices.push_back(device(71, fastDevice({"--write-ms", "400"})));
    devices.push_back(device(72, fastDevice({"--write-ms", "500"})));
    devices.push_back(device(73, fastDevice({"--write-ms", "1400"})));
    auto cli = start({"flash", "--port", "COM70", "--port", "COM71", "--port", "COM72", "--port",
                      "COM73", "--record", target, "--json", "--quiet"},
                     Environment);

    ASSERT_TRUE(waitUntil([&primary] {
        return !rowsOf(primary, QStringLiteral("SELECT 1 FROM update_records WHERE port = "
                                               "'COM70' AND state = 'ended'"))
                    .isEmpty();
    }));
    ASSERT_TRUE(primary.stop(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([this] {
        return spooledEnded(QStringLiteral("COM71")) && spooledEnded(QStringLiteral("COM72"));
    }));
    ASSERT_TRUE(standby.promote(&error)) << error.toStdString();
    const Result result = finish(*cli);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_FALSE(result.mentions(Password));

    const QHash<QString, QJsonObject> report = devicesOf(result.out);
    ASSERT_EQ(report.size(), 4) << result.out.toStdString();
    const QHash<QString, QString> expected{
        {"COM70", "written"}, {"COM71", "spooled"}, {"COM72", "spooled"}, {"COM73", "written"}};
    for (auto e = expected.begin(); e != expected.end(); ++e) {
        SCOPED_TRACE(e.key().toStdString());
        EXPECT_EQ(report[e.key()]["result"].toString(), "OK");
        EXPECT_EQ(report[e.key()]["record"].toString(), e.value()) << result.out.toStdString();
    }

    const Result push = run({"records", "push", "--record", target}, Environment);
    EXPECT_EQ(push.exitCode, 0) << push.err.toStdString();
    const Result again = run({"records", "push", "--record", target}, Environment);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("no records wait"))) << again.out.toStdString();
    for (auto& d : devices) {
        d->stop();
    }
    const QList<QStringList> rows = rowsOf(
        standby,
        QStringLiteral("SELECT port, state, result FROM update_records ORDER BY port, started"));
    const QList<QStringList> every{{"COM70", "ended", "OK"},
                                   {"COM71", "ended", "OK"},
                                   {"COM72", "ended", "OK"},
                                   {"COM73", "ended", "OK"}};
    EXPECT_EQ(rows, every) << standby.log().toStdString();
}

}  // namespace
