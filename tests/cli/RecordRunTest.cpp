// tindra-cli flash keeping records in an SQLite file, as processes against simulated devices:
// two runs writing one file at once, every field against the device's transcript, the image and
// the stand-in sysfs; the identity of the kit's bridges only; targets refused before any device
// is touched; a run killed half-way; the reading command's filters.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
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
        // As on a station without a login session.
        Environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    }

    QString portDir() const { return Work.filePath(QStringLiteral("ports")); }
    QString workFile(const QString& name) const { return Work.filePath(name); }

    // The bridges tindra-cli was built with, the kit's.
    static QStringList kitBridges() {
        return QStringLiteral(TINDRA_KIT_BRIDGES).split(u',', Qt::SkipEmptyParts);
    }
    // The bridge a device of the kit carries: the first of the kit's; when the kit names none,
    // any, as then every bridge's identity is recorded.
    static QString kitBridge() {
        return kitBridges().isEmpty() ? QStringLiteral("10c4:ea60") : kitBridges().first();
    }

    // A device on COM33 + n (ttyUSB<n>), published in the port folder and present in the
    // stand-in sysfs as a USB bridge with its ids ("vvvv:pppp", the kit's by default), serial
    // number and bus location.
    std::unique_ptr<DeviceSim> device(int n, std::vector<std::string> args,
                                      const QString& bridge = kitBridge()) {
        const QString com = QStringLiteral("COM%1").arg(33 + n);
        auto sim = std::make_unique<DeviceSim>(std::move(args), com.toStdString());
        EXPECT_TRUE(
            QFile::link(QString::fromStdString(sim->devicePath()), QDir(portDir()).filePath(com)));
        const QString usb = workFile(QStringLiteral("sys/devices/pci0000:00/usb1/1-1.%1").arg(n));
        const QString tty = QStringLiteral("ttyUSB%1").arg(n);
        const QString interface = usb + QStringLiteral("/1-1.%1:1.0").arg(n);
        EXPECT_TRUE(QDir().mkpath(interface + u'/' + tty + QStringLiteral("/tty/") + tty));
        EXPECT_TRUE(QDir().mkpath(workFile(QStringLiteral("sys/class/tty"))));
        // The product id in capitals: records hold the ids in small letters whatever sysfs says.
        for (const auto& [name, value] :
             std::map<QString, QString>{{"idVendor", bridge.section(u':', 0, 0)},
                                        {"idProduct", bridge.section(u':', 1).toUpper()},
                                        {"serial", serialOf(n)}}) {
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
        EXPECT_EQ(row.value("usb_vendor_id").toString(), kitBridge().section(u':', 0, 0));
        EXPECT_EQ(row.value("usb_product_id").toString(), kitBridge().section(u':', 1));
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
        EXPECT_LE(steps, row.value("seconds").toDouble() + 1e-6);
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
    EXPECT_FALSE(missing.err.contains(QStringLiteral("XDG_RUNTIME_DIR")));
}

// A device of the kit carries its bridge inside, so the bridge's identity is the device's and is
// recorded; a port behind another bridge (a technician's own cable) keeps its port in the record,
// not the cable's identity, and the report says so once for that device. --bridge adds a bridge
// to the kit's.
TEST_F(RecordRun, RecordsTheIdentityOfTheKitsBridgesOnly) {
    if (kitBridges().isEmpty()) {
        GTEST_SKIP() << "the kit names no bridges: every bridge's identity is recorded";
    }
    QStringList others;
    for (const QString& bridge : {QStringLiteral("1a86:7523"), QStringLiteral("0403:6001"),
                                  QStringLiteral("10c4:ea60"), QStringLiteral("067b:2303")}) {
        if (!kitBridges().contains(bridge)) {
            others << bridge;
        }
    }
    ASSERT_GE(others.size(), 2);
    const QString cable = others[0];
    const QString added = others[1];
    std::vector<std::unique_ptr<DeviceSim>> devices;
    devices.push_back(device(0, fastDevice()));
    devices.push_back(device(1, fastDevice(), cable));
    devices.push_back(device(2, fastDevice(), added.toUpper()));
    const QString file = workFile(QStringLiteral("records.db"));
    const QStringList ports{"--port", "COM33", "--port", "COM34", "--port", "COM35", "--quiet"};

    const Result json =
        run(QStringList{"flash", "--record", file, "--json", "--bridge", added} + ports);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();

    const QList<QVariantMap> table = rows(file);
    ASSERT_EQ(table.size(), 3);
    const QJsonArray reported = QJsonDocument::fromJson(json.out.toUtf8())["devices"].toArray();
    ASSERT_EQ(reported.size(), 3);
    const QString kitList = (kitBridges() + QStringList{added}).join(QStringLiteral(", "));
    const struct {
        QString bridge;
        bool recorded;
    } expected[] = {{kitBridge(), true}, {cable, false}, {added, true}};
    for (int n = 0; n < 3; ++n) {
        const QVariantMap& row = table[n];
        const QJsonObject d = reported[n].toObject();
        SCOPED_TRACE(row.value("port").toString().toStdString());
        const auto& e = expected[n];
        EXPECT_EQ(row.value("port").toString(), QStringLiteral("COM%1").arg(33 + n));
        EXPECT_EQ(row.value("result").toString(), "OK");
        const QStringList identity{e.bridge.section(u':', 0, 0), e.bridge.section(u':', 1),
                                   serialOf(n), QStringLiteral("1-1.%1").arg(n)};
        const QStringList none(4);
        EXPECT_EQ((QStringList{
                      row.value("usb_vendor_id").toString(), row.value("usb_product_id").toString(),
                      row.value("usb_serial").toString(), row.value("usb_location").toString()}),
                  e.recorded ? identity : none);
        EXPECT_EQ((QStringList{d["usb_vendor_id"].toString(), d["usb_product_id"].toString(),
                               d["usb_serial"].toString(), d["usb_location"].toString()}),
                  e.recorded ? identity : none);
        if (e.recorded) {
            EXPECT_FALSE(d.contains("foreign_bridge"));
        } else {
            const QJsonObject foreign = d["foreign_bridge"].toObject();
            EXPECT_EQ(foreign["id"].toString(), cable);
            EXPECT_EQ(foreign["message"].toString(),
                      QStringLiteral("USB bridge %1 is not one of the kit's (%2): its identity "
                                     "is not the device's and was not recorded")
                          .arg(cable, kitList));
        }
    }

    // Without --bridge the added one is a stranger too; the text report names each such
    // device's bridge once, below the device's line.
    const Result plain = run(QStringList{"flash"} + ports);
    for (auto& d : devices) {
        d->stop();
    }
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    const QString notKit = QStringLiteral(
        "  USB bridge %1 is not one of the kit's (%2): its identity is not the device's and was "
        "not recorded\n");
    const QString kitOnly = kitBridges().join(QStringLiteral(", "));
    const QStringList lines = plain.out.split(u'\n');
    ASSERT_GE(lines.size(), 5) << plain.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("COM33: OK")) << plain.out.toStdString();
    EXPECT_TRUE(lines[1].startsWith("COM34: OK")) << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains(lines[1] + u'\n' + notKit.arg(cable, kitOnly) + "COM35: OK"))
        << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains(notKit.arg(added, kitOnly) + "3 of 3 device(s) OK"))
        << plain.out.toStdString();
    EXPECT_EQ(plain.out.count(QStringLiteral("is not one of the kit's")), 2)
        << plain.out.toStdString();
}

// Targets that cannot be used stop the run before any device sees a byte.
// A device's attempts with one firmware count from its last OK update: two failures make the
// third update attempt 3, and once OK the next starts again at 1. --device shows them in order.
TEST_F(RecordRun, NumbersEachDevicesAttemptsSinceItsLastOkUpdate) {
    const QString file = workFile(QStringLiteral("records.db"));
    const QString port = QDir(portDir()).filePath(QStringLiteral("COM33"));
    std::unique_ptr<DeviceSim> sim = device(0, fastDevice());
    // The same device plugged in again (same bridge, same socket), with or without its fault.
    const auto replug = [&](bool faulty) {
        sim->stop();
        ASSERT_TRUE(QFile::remove(port));
        sim = std::make_unique<DeviceSim>(
            faulty ? fastDevice({"--erase-fault", "1:badcrc"}) : fastDevice(), "COM33");
        ASSERT_TRUE(QFile::link(QString::fromStdString(sim->devicePath()), port));
    };
    const auto flash = [&] {
        const Result result =
            run({"flash", "--port", "COM33", "--record", file, "--station", "line-A", "--quiet"});
        EXPECT_FALSE(result.err.contains(QStringLiteral("without an attempt")))
            << result.err.toStdString();
        return result.exitCode;
    };
    for (const bool faulty : {true, true, false, false}) {
        replug(faulty);
        EXPECT_EQ(flash(), faulty ? 1 : 0);
    }
    sim->stop();

    const Result history =
        run({"records", "--record", file, "--device", kitBridge() + u':' + serialOf(0), "--json"});
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(history.out.toUtf8()).object();
    QList<int> attempts;
    QStringList statuses;
    for (const QJsonValue& entry : json["device"].toObject()["history"].toArray()) {
        attempts << entry.toObject()["attempt"].toInt();
        statuses << entry.toObject()["status"].toString();
    }
    EXPECT_EQ(attempts, (QList<int>{1, 2, 3, 1}));
    EXPECT_EQ(statuses, (QStringList{"failed", "failed", "ok", "ok"}));
    // One device, failed at its first attempt; two retries. The update after its OK one is a
    // first attempt again, not a retry.
    const QJsonObject firstPass = json["summary"].toObject()["first_pass"].toObject();
    EXPECT_EQ(firstPass["devices"].toInt(), 1);
    EXPECT_EQ(firstPass["first_pass"].toInt(), 0);
    EXPECT_EQ(firstPass["retries"].toInt(), 2);
    EXPECT_EQ(rows(file).first().value("slot").toString(), QString());
}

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
// record; the other's record was made when its update started and stays "started", and the
// reading command shows it as interrupted once no update could still be running.
TEST_F(RecordRun, KilledHalfWayLeavesAStartedRecord) {
    auto quick = device(0, fastDevice());
    auto slow = device(1, fastDevice({"--write-ms", "300"}));
    const QString file = workFile(QStringLiteral("records.db"));
    auto cli = start({"flash", "--port", "COM33", "--port", "COM34", "--record", file, "--quiet"},
                     Environment);
    ASSERT_TRUE(cli->waitForStarted(10000));
    // Wait (bounded) for the quick device's end.
    auto endedRows = [&] {
        QList<QVariantMap> ended;
        if (QFile::exists(file)) {
            for (const QVariantMap& row : rows(file, true)) {
                if (row.value("state").toString() == "ended") {
                    ended << row;
                }
            }
        }
        return ended;
    };
    for (int i = 0; i < 300 && endedRows().isEmpty(); ++i) {
        QThread::msleep(50);
    }
    ASSERT_EQ(endedRows().size(), 1);
    ASSERT_EQ(cli->state(), QProcess::Running);
    ::kill(pid_t(cli->processId()), SIGKILL);
    cli->waitForFinished(10000);
    // Long enough for the slow device's worker to end had it gone on.
    QThread::msleep(2000);
    QList<QVariantMap> table = rows(file);
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[0].value("port").toString(), "COM33");
    EXPECT_EQ(table[0].value("state").toString(), "ended");
    EXPECT_EQ(table[0].value("result").toString(), "OK");
    EXPECT_EQ(table[1].value("port").toString(), "COM34");
    EXPECT_EQ(table[1].value("state").toString(), "started");
    EXPECT_TRUE(table[1].value("ended").isNull());
    EXPECT_EQ(table[1].value("usb_serial").toString(), serialOf(1));
    quick->stop();
    slow->stop();

    // The spool keeps the same trace, for a target that was out of reach.
    const QString spoolFolder = workFile(QStringLiteral("data/tindra-cli/spool"));
    const QStringList spools = QDir(spoolFolder).entryList({QStringLiteral("*.jsonl")});
    ASSERT_EQ(spools.size(), 1);
    QFile spool(QDir(spoolFolder).filePath(spools[0]));
    ASSERT_TRUE(spool.open(QIODevice::ReadOnly));
    EXPECT_TRUE(spool.readAll().contains(table[1].value("id").toString().toUtf8()));

    // Within the longest time an update can take it may still be running; after it, it was
    // interrupted.
    const auto statusOf = [&](const QString& port) {
        const Result read = run({"records", "--record", file, "--json"});
        EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
        for (const QJsonValue& r :
             QJsonDocument::fromJson(read.out.toUtf8())["records"].toArray()) {
            if (r["port"].toString() == port) {
                return r["status"].toString();
            }
        }
        return QString();
    };
    EXPECT_EQ(statusOf("COM34"), "running");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "age");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(
            QStringLiteral("UPDATE update_records SET started = '%1' WHERE port = 'COM34'")
                .arg(QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs))));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("age"));
    EXPECT_EQ(statusOf("COM34"), "interrupted");
    EXPECT_EQ(statusOf("COM33"), "ok");
}

// Another process holds the file's write lock while a device ends: the write is given up within
// its bound and the record spooled, and the record's times are the worker's own, not when the
// parent got round to it.
TEST_F(RecordRun, HeldLockSpoolsTheRecordWithTheWorkersTimes) {
    auto sim = device(0, fastDevice({"--write-ms", "200"}));
    const QString file = workFile(QStringLiteral("records.db"));
    auto cli =
        start({"flash", "--port", "COM33", "--record", file, "--json", "--quiet"}, Environment);
    // Once the started record is in, the test takes the write lock and keeps it.
    for (int i = 0; i < 400 && (!QFile::exists(file) || rows(file, true).isEmpty()); ++i) {
        QThread::msleep(25);
    }
    QElapsedTimer held;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("BEGIN IMMEDIATE"));
        held.start();
        const Result result = finish(*cli);
        const qint64 heldMs = held.elapsed();
        query.exec("ROLLBACK");
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
        const QJsonObject d = report["devices"].toArray()[0].toObject();
        EXPECT_EQ(d["record"].toString(), "spooled");
        // The write gave up within its bound, the retry included.
        EXPECT_LE(d["record_write_seconds"].toDouble(), 10.5);
        EXPECT_LT(heldMs, 30000);
        // The worker's own time of the update, not the time until its record was dealt with.
        EXPECT_NEAR(d["update_seconds"].toDouble(), d["seconds"]["total"].toDouble(), 0.0015);
        EXPECT_TRUE(d["record_error"].toString().contains("locked")) << result.err.toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    sim->stop();

    // Pushed later, the record completes the started one with the same times.
    const Result pushed = run({"records", "push", "--record", file});
    EXPECT_EQ(pushed.exitCode, 0) << pushed.err.toStdString();
    const QList<QVariantMap> table = rows(file);
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table[0].value("state").toString(), "ended");
    EXPECT_EQ(table[0].value("result").toString(), "OK");
}

// The spool's folder on a filesystem that cannot take it: a read-only or a full one refuses the
// run before any device is touched; one that fills up during the batch, while the target does
// not take records either, loses the record and says so in the exit code. A small filesystem in
// a mount namespace of the run's own (the tests run as root).
class SpoolFolder : public RecordRun {
protected:
    // Starts `script` in a new mount namespace with a 64 KiB filesystem at $D (the spool's data
    // folder); tindra-cli is $CLI.
    std::unique_ptr<QProcess> startInNamespace(const QString& script) {
        QProcessEnvironment environment = Environment;
        const QString data = workFile(QStringLiteral("small"));
        EXPECT_TRUE(QDir().mkpath(data));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("D"), data);
        environment.insert(QStringLiteral("CLI"), QStringLiteral(TINDRA_CLI_PATH));
        auto shell = std::make_unique<QProcess>();
        shell->setProgram(QStringLiteral("unshare"));
        shell->setArguments(
            {"-m", "--propagation", "private", "sh", "-c",
             QStringLiteral("mount -t tmpfs -o size=64k none \"$D\" || exit 99\n") + script});
        shell->setProcessEnvironment(environment);
        shell->setWorkingDirectory(Work.path());
        shell->start();
        return shell;
    }
    Result inNamespace(const QString& script) { return finish(*startInNamespace(script)); }
};

TEST_F(SpoolFolder, ReadOnlyOrFullRefusesTheRunBeforeAnyDevice) {
    const struct {
        const char* name;
        const char* prepare;
        const char* reason;
    } cases[] = {
        {"read-only", "mount -o remount,ro \"$D\"", "Read-only file system"},
        {"full", "mkdir -p \"$D/tindra-cli/spool\"; head -c 1M /dev/zero > \"$D/fill\" 2>/dev/null",
         "No space left on device"},
    };
    const QString file = workFile(QStringLiteral("records.db"));
    auto sim = device(0, fastDevice());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = inNamespace(
            QString::fromLatin1(c.prepare) +
            QStringLiteral("\nexec \"$CLI\" flash --port COM33 --record '%1' --json").arg(file));
        EXPECT_EQ(result.exitCode, 7) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.reason))) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QStringLiteral("nothing was sent to any device")));
        EXPECT_FALSE(result.err.contains(QStringLiteral("held by process")));
    }
    sim->stop();
    for (const auto& line : sim->transcript()) {
        EXPECT_NE(line.dir, "rx") << line.event();
    }
}

TEST_F(SpoolFolder, FullDuringTheBatchLosesTheRecordWithItsOwnExitCode) {
    auto quick = device(0, fastDevice());
    auto slow = device(1, fastDevice({"--write-ms", "300"}));
    const QString file = workFile(QStringLiteral("records.db"));
    // The spool's filesystem fills up once the started records are on it; the target stops
    // taking records once they are in it (a write lock the test holds).
    auto shell = startInNamespace(
        QStringLiteral("\"$CLI\" flash --port COM33 --port COM34 --record '%1' --json --quiet &\n"
                       "pid=$!\n"
                       "for i in $(seq 400); do\n"
                       "  [ -s \"$(ls \"$D\"/tindra-cli/spool/*.jsonl 2>/dev/null)\" ] && break\n"
                       "  sleep 0.025\n"
                       "done\n"
                       "head -c 1M /dev/zero > \"$D/fill\" 2>/dev/null\n"
                       "wait $pid\n")
            .arg(file));
    for (int i = 0; i < 400 && (!QFile::exists(file) || rows(file, true).size() < 2); ++i) {
        QThread::msleep(25);
    }
    Result result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("BEGIN IMMEDIATE"));
        result = finish(*shell);
        query.exec("ROLLBACK");
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    quick->stop();
    slow->stop();

    EXPECT_EQ(result.exitCode, 8) << result.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    EXPECT_EQ(report["summary"]["exit_code"].toInt(), 8);
    EXPECT_EQ(report["summary"]["records"]["lost"].toInt(), 2);
    for (const QJsonValue& d : report["devices"].toArray()) {
        SCOPED_TRACE(d["port"].toString().toStdString());
        EXPECT_EQ(d["result"].toString(), "OK");
        EXPECT_EQ(d["record"].toString(), "lost");
        EXPECT_TRUE(d["record_error"].toString().contains("No space left on device"))
            << d["record_error"].toString().toStdString();
        EXPECT_TRUE(result.err.contains(d["port"].toString() + QStringLiteral(": the record")))
            << result.err.toStdString();
    }
}

}  // namespace

// Stopping a flash from the console, one rule: the first Ctrl+C lets the running updates finish;
// a second one, or SIGTERM, stops them now, and each device cut off is reported and recorded as
// interrupted. Ctrl+C goes to the console's whole foreground group, as a terminal sends it: the
// run is started as a group of its own here, and the workers must not be in it.
struct StopCase {
    const char* name;
    std::vector<int> sent;  // signals sent one after another once the slow device is writing
    bool toGroup;           // to the run's process group (Ctrl+C), or to the parent only
    int exitCode;
    bool slowInterrupted;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StopRun : public RecordRun, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopRun, EndsAsTheConsoleAsked) {
    const StopCase& c = GetParam();
    auto quick = device(0, fastDevice());
    auto slow = device(1, fastDevice({"--write-ms", "300"}));
    const QString file = workFile(QStringLiteral("records.db"));
    QProcess cli;
    cli.setProgram(TINDRA_CLI_PATH);
    cli.setArguments({"flash", "--port", "COM33", "--port", "COM34", "--record", file, "--json"});
    cli.setWorkingDirectory(Work.path());
    cli.setProcessEnvironment(Environment);
    cli.setChildProcessModifier([] { ::setpgid(0, 0); });
    cli.start();
    ASSERT_TRUE(cli.waitForStarted(10000));
    QString err;
    QElapsedTimer waited;
    waited.start();
    // The quick device has ended and the slow one is writing.
    const auto ready = [&] { return err.contains("COM34: writing") && err.contains("COM33: OK"); };
    while (!ready() && waited.elapsed() < 30000) {
        cli.waitForReadyRead(100);
        err += QString::fromUtf8(cli.readAllStandardError());
    }
    ASSERT_TRUE(ready()) << err.toStdString();
    const pid_t pid = pid_t(cli.processId());
    for (const int signal : c.sent) {
        ASSERT_EQ(::kill(c.toGroup ? -pid : pid, signal), 0);
        // Each request is taken before the next comes, as a person's second press is.
        const QString said = c.sent.size() > 1 && signal == c.sent.front()
                                 ? QStringLiteral("Ctrl+C again to stop them now")
                                 : QString();
        while (!said.isEmpty() && !err.contains(said) && waited.elapsed() < 30000) {
            cli.waitForReadyRead(100);
            err += QString::fromUtf8(cli.readAllStandardError());
        }
    }
    const Result result = finishCli(cli, RunTimeoutMs, err);
    quick->stop();
    slow->stop();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
    if (c.sent.front() == SIGINT) {
        EXPECT_TRUE(
            result.err.contains("tindra-cli: finishing 1 update; Ctrl+C again to stop them now"))
            << result.err.toStdString();
    }

    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    const QJsonArray devices = report["devices"].toArray();
    ASSERT_EQ(devices.size(), 2) << result.out.toStdString();
    EXPECT_EQ(devices[0]["result"].toString(), "OK");
    EXPECT_EQ(devices[1]["interrupted"].toBool(), c.slowInterrupted);
    EXPECT_EQ(report["summary"]["interrupted"].toInt(), c.slowInterrupted ? 1 : 0);
    EXPECT_EQ(report["summary"]["exit_code"].toInt(), c.exitCode);

    const QList<QVariantMap> table = rows(file);
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[0].value("state").toString(), "ended");
    EXPECT_EQ(table[0].value("result").toString(), "OK");
    if (c.slowInterrupted) {
        EXPECT_EQ(devices[1]["error"].toString(), "interrupted while writing");
        EXPECT_EQ(table[1].value("state").toString(), "interrupted");
        EXPECT_EQ(table[1].value("result").toString(), "interrupted while writing");
        EXPECT_EQ(table[1].value("exit_code").toInt(), 9);
        EXPECT_FALSE(table[1].value("ended").isNull());
        const Result read = run({"records", "--record", file});
        EXPECT_TRUE(read.out.contains("COM34")) << read.out.toStdString();
        EXPECT_TRUE(read.out.contains("interrupted")) << read.out.toStdString();
    } else {
        EXPECT_EQ(devices[1]["result"].toString(), "OK");
        EXPECT_EQ(table[1].value("state").toString(), "ended");
        EXPECT_EQ(table[1].value("result").toString(), "OK");
        EXPECT_EQ(belowBootBlock(slow->flash(), BootStart), expectedFlash(BootStart));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Console, StopRun,
    ::testing::Values(StopCase{"OneCtrlCFinishesTheUpdates", {SIGINT}, true, 0, false},
                      StopCase{"SecondCtrlCStopsThemNow", {SIGINT, SIGINT}, true, 9, true},
                      StopCase{"SigtermStopsThemNow", {SIGTERM}, false, 9, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });
