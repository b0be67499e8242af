// tindra-cli flash keeping records in a real PostgreSQL server that the test starts: a fresh
// cluster in a temporary folder, run by an unprivileged user on a port of its own, password
// authentication (scram-sha-256) over 127.0.0.1; stopped at the end. Two stations at once, the
// server going away during a batch and coming back, pushes of the spool, and the targets refused
// before any device is touched.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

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
const QString Password = QStringLiteral("line-pw-71c3");

std::vector<std::string> fastDevice(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--no-pacing", "--erase-ms", "0", "--write-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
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

}  // namespace
