// tindra-cli flash keeping records in an SQLite file, as processes against simulated devices:
// two runs writing one file at once, every field against the device's transcript, the image and
// the stand-in sysfs; targets refused before any device is touched; a run killed half-way; the
// reading command's filters.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "DeviceSim.h"
#include "FirmwareImage.h"
#include "FlashCheck.h"
#include "UpdateLimit.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr std::uint32_t BootStart = 0xF800;
constexpr int RunTimeoutMs = 120000;
constexpr qint64 WriteBytes = 18 * 3584;

std::vector<std::string> fastDevice(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--no-pacing", "--erase-ms", "0", "--write-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The bytes an update of the embedded firmware writes: the image with its reset vector moved,
// in whole write commands, the last one reaching into the boot block.
QByteArray writtenBytes() {
    std::vector<std::uint8_t> image(ProgramImageSize);
    EXPECT_TRUE(LoadProgramImage(image.data()));
    std::vector<std::uint8_t> written = expectedFlash(BootStart);
    written.insert(written.end(), image.begin() + BootStart, image.begin() + WriteBytes);
    return QByteArray(reinterpret_cast<const char*>(written.data()), qsizetype(written.size()));
}

class RecordRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Work.isValid());
        ASSERT_TRUE(QDir().mkpath(portDir()));
        Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert(QStringLiteral("NORVCOMM_PORT_DIR"), portDir());
        Environment.insert(QStringLiteral("NORVCOMM_SYSFS_ROOT"), Work.filePath("sys"));
        // The spool lands in the test's own data folder.
        Environment.insert(QStringLiteral("XDG_DATA_HOME"), Work.filePath("data"));
        Environment.remove(QStringLiteral("TINDRA_RECORD"));
    }

    QString portDir() const { return Work.filePath(QStringLiteral("ports")); }
    QString workFile(const QString& name) const { return Work.filePath(name); }

    // A device on COM33 + n (ttyUSB<n>), published in the port folder and present in the
    // stand-in sysfs as a USB bridge with its ids, serial number and bus location.
    std::unique_ptr<DeviceSim> device(int n, std::vector<std::string> args) {
        const QString com = QStringLiteral("COM%1").arg(33 + n);
        auto sim = std::make_unique<DeviceSim>(std::move(args), com.toStdString());
        EXPECT_TRUE(
            QFile::link(QString::fromStdString(sim->devicePath()), QDir(portDir()).filePath(com)));
        const QString usb = workFile(QStringLiteral("sys/devices/pci0000:00/usb1/1-1.%1").arg(n));
        const QString tty = QStringLiteral("ttyUSB%1").arg(n);
        const QString interface = usb + QStringLiteral("/1-1.%1:1.0").arg(n);
        EXPECT_TRUE(QDir().mkpath(interface + u'/' + tty + QStringLiteral("/tty/") + tty));
        EXPECT_TRUE(QDir().mkpath(workFile(QStringLiteral("sys/class/tty"))));
        for (const auto& [name, value] : std::map<QString, QString>{
                 {"idVendor", "10c4"}, {"idProduct", "EA60"}, {"serial", serialOf(n)}}) {
            QFile file(usb + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(value.toUtf8() + '\n');
        }
        EXPECT_TRUE(QFile::link(
            interface + u'/' + tty,
            interface + u'/' + tty + QStringLiteral("/tty/") + tty + QStringLiteral("/device")));
        EXPECT_TRUE(QFile::link(interface + u'/' + tty + QStringLiteral("/tty/") + tty,
                                workFile(QStringLiteral("sys/class/tty/")) + tty));
        return sim;
    }
    static QString serialOf(int n) { return QStringLiteral("SIM%1").arg(n, 4, 10, QChar(u'0')); }

    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QProcessEnvironment& environment) {
        return startCli(arguments, environment, Work.path());
    }

    using Result = CliProcessResult;
    static Result finish(QProcess& cli) { return finishCli(cli, RunTimeoutMs); }
    Result run(const QStringList& arguments) {
        auto cli = start(arguments, Environment);
        return finish(*cli);
    }

    // Every row of the file, read with SQL of the test's own, column name to value; while
    // `polling`, a file without its table yet has none.
    QList<QVariantMap> rows(const QString& file, bool polling = false) {
        QList<QVariantMap> out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "test");
            db.setDatabaseName(file);
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            const bool read = query.exec("SELECT * FROM update_records ORDER BY port");
            EXPECT_TRUE(read || polling);
            while (query.next()) {
                QVariantMap row;
                for (int i = 0; i < query.record().count(); ++i) {
                    row.insert(query.record().fieldName(i), query.value(i));
                }
                out << row;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test"));
        return out;
    }

    QTemporaryDir Work;
    QProcessEnvironment Environment;
};

TEST_F(RecordRun, TwoRunsAtOnceIntoOneFileEveryFieldRight) {
    std::vector<std::unique_ptr<DeviceSim>> devices;
    for (int n = 0; n < 5; ++n) {
        devices.push_back(device(n, fastDevice()));
    }
    const QString file = workFile(QStringLiteral("records.db"));
    // The second run names the target through the environment.
    QProcessEnvironment second = Environment;
    second.insert(QStringLiteral("TINDRA_RECORD"), file);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    auto a = start({"flash", "--port", "COM33", "--port", "COM34", "--port", "COM35", "--record",
                    file, "--station", "line-A", "--operator", "Åsa", "--json", "--quiet"},
                   Environment);
    auto b = start(
        {"flash", "--port", "COM36", "--port", "COM37", "--station", "line-B", "--json", "--quiet"},
        second);
    const Result ra = finish(*a);
    const Result rb = finish(*b);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    for (auto& d : devices) {
        d->stop();
    }
    ASSERT_EQ(ra.exitCode, 0) << ra.err.toStdString();
    ASSERT_EQ(rb.exitCode, 0) << rb.err.toStdString();

    const QList<QVariantMap> table = rows(file);
    ASSERT_EQ(table.size(), 5);
    const QByteArray written = writtenBytes();
    QFile hex(TINDRA_FIRMWARE_HEX);
    ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
    const QString hexSha = sha256(hex.readAll());
    QDateTime latestStartA, earliestEndA, latestStartB, earliestEndB;
    for (int n = 0; n < 5; ++n) {
        const QVariantMap& row = table[n];
        SCOPED_TRACE(row.value("port").toString().toStdString());
        const bool firstRun = n < 3;
        EXPECT_EQ(row.value("port").toString(), QStringLiteral("COM%1").arg(33 + n));
        EXPECT_EQ(row.value("station").toString(), firstRun ? "line-A" : "line-B");
        EXPECT_EQ(row.value("operator").toString(), firstRun ? "Åsa" : "");
        EXPECT_EQ(row.value("usb_vendor_id").toString(), "10c4");
        EXPECT_EQ(row.value("usb_product_id").toString(), "ea60");
        EXPECT_EQ(row.value("usb_serial").toString(), serialOf(n));
        EXPECT_EQ(row.value("usb_location").toString(), QStringLiteral("1-1.%1").arg(n));
        EXPECT_EQ(row.value("bootloader_version").toString(), "1.06");
        EXPECT_EQ(row.value("boot_block_start").toInt(), int(BootStart));
        EXPECT_EQ(row.value("firmware_file").toString(), "built-in");
        EXPECT_EQ(row.value("firmware_file_sha256").toString(), hexSha);
        EXPECT_EQ(row.value("firmware_sha256").toString(), sha256(written));
        EXPECT_EQ(row.value("firmware_size").toLongLong(), WriteBytes);
        EXPECT_EQ(row.value("result").toString(), "OK");
        EXPECT_EQ(row.value("exit_code").toInt(), 0);
        EXPECT_EQ(row.value("cli_version").toString(), "0.1");
        EXPECT_FALSE(QUuid::fromString(row.value("id").toString()).isNull());

        // Times: UTC, inside the test's own window, the steps within the update's time.
        const QDateTime started =
            QDateTime::fromString(row.value("started").toString(), Qt::ISODateWithMs);
        const QDateTime ended =
            QDateTime::fromString(row.value("ended").toString(), Qt::ISODateWithMs);
        EXPECT_EQ(started.timeSpec(), Qt::UTC);
        EXPECT_GE(started, before.addMSecs(-1));
        EXPECT_LE(ended, after);
        EXPECT_NEAR(row.value("seconds").toDouble(), started.msecsTo(ended) / 1000.0, 0.002);
        double steps = 0;
        for (const char* step : {"open", "probe", "load", "activate", "erase", "write"}) {
            const QVariant seconds = row.value(QStringLiteral("%1_seconds").arg(step));
            EXPECT_FALSE(seconds.isNull()) << step;
            steps += seconds.toDouble();
        }
        EXPECT_GE(row.value("activate_seconds").toDouble(), 1.0);
        EXPECT_LE(steps, row.value("seconds").toDouble());
        QDateTime& latestStart = firstRun ? latestStartA : latestStartB;
        latestStart = latestStart.isValid() ? std::max(latestStart, started) : started;
        QDateTime& earliestEnd = firstRun ? earliestEndA : earliestEndB;
        earliestEnd = earliestEnd.isValid() ? std::min(earliestEnd, ended) : ended;

        // What crossed the line, and the limit the bench takes from the device's transcript
        // (without the device's own times), agree with the record.
        const auto transcript = devices[std::size_t(n)]->transcript();
        const UpdateLimit limit = computeLimit(transcript, {0, 0});
        EXPECT_EQ(row.value("wire_bytes").toLongLong(),
                  limit.bytesToDevice + limit.bytesFromDevice);
        EXPECT_NEAR(row.value("limit_seconds").toDouble(), limit.totalSeconds(), 0.001);
    }
    // The two runs wrote at the same time: each began before the other's first device ended.
    EXPECT_LT(latestStartA, earliestEndB);
    EXPECT_LT(latestStartB, earliestEndA);

    // The flash JSON names each device's record and carries the new fields.
    const QJsonObject report = QJsonDocument::fromJson(ra.out.toUtf8()).object();
    const QJsonArray reported = report["devices"].toArray();
    ASSERT_EQ(reported.size(), 3);
    for (int n = 0; n < 3; ++n) {
        const QJsonObject d = reported[n].toObject();
        EXPECT_EQ(d["record_id"].toString(), table[n].value("id").toString());
        EXPECT_EQ(d["record"].toString(), "written");
        EXPECT_EQ(d["usb_serial"].toString(), serialOf(n));
        EXPECT_EQ(d["firmware_sha256"].toString(), sha256(written));
        EXPECT_EQ(qint64(d["wire_bytes"].toDouble()), table[n].value("wire_bytes").toLongLong());
        EXPECT_EQ(d["result"].toString(), "OK");
        EXPECT_TRUE(d["seconds"].isObject());
    }
    const QJsonObject summary = report["summary"].toObject();
    EXPECT_EQ(summary["station"].toString(), "line-A");
    EXPECT_EQ(summary["records"].toObject()["written"].toInt(), 3);

    // The reading command: its filters select rows of the file.
    const struct {
        QStringList options;
        int rows;
    } selections[] = {
        {{}, 5},
        {{"--station", "line-B"}, 2},
        {{"--firmware", hexSha.left(12)}, 5},
        {{"--firmware", "other.hex"}, 0},
        {{"--since", before.addSecs(-3600).toString(Qt::ISODate)}, 5},
        {{"--since", after.addSecs(60).toString(Qt::ISODate)}, 0},
    };
    for (const auto& s : selections) {
        SCOPED_TRACE(s.options.join(u' ').toStdString());
        const Result read = run(QStringList{"records", "--record", file, "--json"} + s.options);
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(read.out.toUtf8())["records"].toArray().size(), s.rows);
    }
    // The selected rows reach the summary, the CSV and the report.
    const Result summaryRun = run({"records", "--record", file, "--station", "line-A", "--report",
                                   workFile(QStringLiteral("report.html"))});
    EXPECT_EQ(summaryRun.exitCode, 0) << summaryRun.err.toStdString();
    EXPECT_TRUE(summaryRun.out.startsWith(QStringLiteral("3 updates")))
        << summaryRun.out.toStdString();
    QFile page(workFile(QStringLiteral("report.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(page.readAll().contains("line-A"));
    const Result csv = run({"records", "--record", file, "--csv"});
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.out.count(QStringLiteral("\r\n")), 6) << csv.out.toStdString();
    const Result missing = run({"records", "--record", workFile(QStringLiteral("none.db"))});
    EXPECT_EQ(missing.exitCode, 7);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no such file"))) << missing.err.toStdString();
}

// Targets that cannot be used stop the run before any device sees a byte.
TEST_F(RecordRun, RefusedTargetsTouchNoDevice) {
    auto sim = device(0, fastDevice());
    QFile notes(workFile(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a database\n");
    notes.close();
    const QString newer = workFile(QStringLiteral("newer.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(newer);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("CREATE TABLE tindra_schema (version INTEGER NOT NULL)"));
        ASSERT_TRUE(query.exec("INSERT INTO tindra_schema VALUES (9)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));

    const struct {
        const char* name;
        QString target;
        const char* message;
    } cases[] = {
        {"malformed", QStringLiteral("postgresql://u:s3cret@host:x/db"),
         "invalid integer value \"x\" for connection option \"port\""},
        {"unknown kind", QStringLiteral("mysql://u:s3cret@host/db"), "unknown kind of URI"},
        {"unwritable path", workFile(QStringLiteral("notes.txt/records.db")),
         "cannot open or create the file"},
        {"not a database", workFile(QStringLiteral("notes.txt")), "file is not a database"},
        {"newer schema", newer, "schema version 9, newer than this tindra-cli knows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run({"flash", "--port", "COM33", "--record", c.target});
        EXPECT_EQ(result.exitCode, 7);
        EXPECT_TRUE(result.err.contains(QLatin1String(c.message))) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QStringLiteral("nothing was sent to any device")));
        EXPECT_FALSE(result.err.contains(QStringLiteral("s3cret"))) << result.err.toStdString();
    }
    sim->stop();
    for (const auto& line : sim->transcript()) {
        EXPECT_NE(line.dir, "rx") << line.event();
    }
}

// The parent killed while one device is still being written: the device that ended has its
// record, the other none.
TEST_F(RecordRun, KilledHalfWayKeepsOnlyTheEndedDevices) {
    auto quick = device(0, fastDevice());
    auto slow = device(1, fastDevice({"--write-ms", "300"}));
    const QString file = workFile(QStringLiteral("records.db"));
    auto cli = start({"flash", "--port", "COM33", "--port", "COM34", "--record", file, "--quiet"},
                     Environment);
    ASSERT_TRUE(cli->waitForStarted(10000));
    // Wait (bounded) for the quick device's record.
    QList<QVariantMap> table;
    for (int i = 0; i < 300 && table.isEmpty(); ++i) {
        QThread::msleep(50);
        if (QFile::exists(file)) {
            table = rows(file, true);
        }
    }
    ASSERT_EQ(table.size(), 1);
    ASSERT_EQ(cli->state(), QProcess::Running);
    ::kill(pid_t(cli->processId()), SIGKILL);
    cli->waitForFinished(10000);
    // Long enough for the slow device's worker to end had it gone on.
    QThread::msleep(2000);
    table = rows(file);
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table[0].value("port").toString(), "COM33");
    EXPECT_EQ(table[0].value("result").toString(), "OK");
    quick->stop();
    slow->stop();
}

}  // namespace
