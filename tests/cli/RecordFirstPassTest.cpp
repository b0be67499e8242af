// First-pass yield, retries and one device's history, in the figures and in every form of the
// report, from a line's day made in the test.

#include "RecordFigures.h"
#include "RecordReport.h"
#include "RecordSamples.h"
#include "TempDir.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

const QDateTime morning(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC);
const QDateTime evening = morning.addSecs(10 * 3600);

struct Update {
    const char* serial;  // empty: no device identity
    const char* station;
    const char* slot;
    std::optional<int> attempt;
    const char* outcome;  // "OK", a failure's text, "interrupted" or "running"
};

// A line's day, one update a minute in this order: each device's case is in its comment.
const Update day[] = {
    {"D1", "line-1", "1", 1, "OK"},                          // first pass
    {"D2", "line-1", "2", 1, "Device not found"},            // failed first, then OK
    {"D3", "line-1", "3", 1, "interrupted"},                 // stopped by the operator first
    {"D4", "line-1", "1", 3, "Error during erasing"},        // first attempt before the day
    {"D2", "line-1", "2", 2, "OK"},                          //
    {"D3", "line-1", "3", 2, "OK"},                          //
    {"D4", "line-1", "1", 4, "OK"},                          //
    {"D6", "line-2", "1", 1, "Bootloader address error!"},   // failed, not back yet
    {"D7", "line-2", "", std::nullopt, "Device not found"},  // a flash without attempts
    {"D7", "line-2", "", std::nullopt, "OK"},                //
    {"", "line-2", "", std::nullopt, "OK"},                  // a technician's cable
    {"D5", "line-1", "2", 1, "running"},                     // still on the socket
};

QList<UpdateRecord> dayRecords() {
    QList<UpdateRecord> list;
    for (const Update& u : day) {
        const QDateTime started = morning.addSecs(60LL * list.size());
        const QString outcome = QString::fromUtf8(u.outcome);
        UpdateRecord r =
            outcome == u"running" ? startedRecord(evening.addSecs(-60)) : sampleRecord(16, started);
        r.usbSerial = QString::fromUtf8(u.serial);
        r.station = QString::fromUtf8(u.station);
        r.slot = QString::fromUtf8(u.slot);
        r.attempt = u.attempt;
        if (outcome == u"interrupted") {
            r.state = RecordInterrupted;
            r.result = QStringLiteral("interrupted while writing");
            r.exitCode = 9;
        } else if (outcome != u"running") {
            r.result = outcome;
        }
        list.append(r);
    }
    return list;
}

QJsonObject firstPassOf(const QJsonObject& json) {
    return json.value(QStringLiteral("summary"))
        .toObject()
        .value(QStringLiteral("first_pass"))
        .toObject();
}

// Judged devices: D1 yes; D2 no; D3 yes (the stop was the operator's); D6 no; D7 no (its
// earliest update stands for its first). D4's first attempt was before the day, D5 has no end
// yet, and the cable's update has no device: none of them in the yield.
TEST(RecordFirstPass, JudgesEachDeviceByItsFirstEndedAttempt) {
    const QList<UpdateRecord> list = dayRecords();
    const RecordFigures f = recordFigures(list, evening);
    EXPECT_EQ(f.firstPass.devices, 5);
    EXPECT_EQ(f.firstPass.firstPass, 2);
    ASSERT_TRUE(f.firstPass.yield.has_value());
    EXPECT_DOUBLE_EQ(*f.firstPass.yield, 0.4);
    // D2 once, D3 once, D4 twice (attempts 3 and 4), D7 once.
    EXPECT_EQ(f.firstPass.retries, 5);
    EXPECT_EQ(f.devicesBefore, 1);
    EXPECT_EQ(f.devicesUndecided, 1);
    EXPECT_EQ(f.withoutIdentity, 1);

    const struct {
        const char* station;
        const char* slot;  // nullptr: the station's row
        int devices;
        int firstPass;
        int retries;
    } groups[] = {
        {"line-1", nullptr, 3, 2, 4}, {"line-2", nullptr, 2, 0, 1}, {"line-1", "1", 1, 1, 2},
        {"line-1", "2", 1, 0, 1},     {"line-1", "3", 1, 1, 1},     {"line-2", "1", 1, 0, 0},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(std::string(g.station) + " " + (g.slot ? g.slot : "-"));
        const QList<YieldFigures>& rows = g.slot ? f.firstPassBySlot : f.firstPassByStation;
        const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const YieldFigures& y) {
            return y.station == QLatin1String(g.station) &&
                   (!g.slot || y.slot == QLatin1String(g.slot));
        });
        ASSERT_NE(row, rows.cend());
        EXPECT_EQ(row->devices, g.devices);
        EXPECT_EQ(row->firstPass, g.firstPass);
        EXPECT_EQ(row->retries, g.retries);
    }
    // Only updates with a slot have one: D7's and the cable's are in no slot's row.
    EXPECT_EQ(f.firstPassBySlot.size(), 4);

    // The update that judged each device, and nothing else, carries its verdict.
    QStringList judged;
    for (const UpdateRecord& r : list) {
        if (f.judgedFirstPass.contains(r.id)) {
            judged << r.usbSerial + (f.judgedFirstPass.value(r.id) ? u'+' : u'-');
        }
    }
    EXPECT_EQ(judged, (QStringList{"D1+", "D2-", "D3+", "D6-", "D7-"}));
}

TEST(RecordFirstPass, ReachesEveryForm) {
    const QList<UpdateRecord> list = dayRecords();

    const QString text = recordSummaryText(list, evening);
    EXPECT_TRUE(text.contains(QStringLiteral(
        "First-pass yield 40.0 % (2 of 5 devices), retries 5\n"
        "Not in the yield: 1 device whose first attempt started before the selection, 1 device "
        "without an ended update yet, 1 update without a device identity\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("\nFirst pass by slot +slot +devices +first pass +yield +retries\n"
                       "  line-1 +1 +1 +1 +100.0 % +2\n"))))
        << qPrintable(text);

    const QJsonObject json = recordsJson(list, evening);
    const QJsonObject firstPass = firstPassOf(json);
    EXPECT_EQ(firstPass.value(QStringLiteral("devices")).toInt(), 5);
    EXPECT_DOUBLE_EQ(firstPass.value(QStringLiteral("yield")).toDouble(), 0.4);
    EXPECT_EQ(firstPass.value(QStringLiteral("devices_before")).toInt(), 1);
    EXPECT_EQ(firstPass.value(QStringLiteral("without_identity")).toInt(), 1);
    EXPECT_EQ(firstPass.value(QStringLiteral("by_slot")).toArray().size(), 4);
    const QJsonArray rows = json.value(QStringLiteral("records")).toArray();
    EXPECT_FALSE(rows[0].toObject().value(QStringLiteral("first_pass")).isUndefined());
    EXPECT_TRUE(rows[1].toObject().contains(QStringLiteral("first_pass")));
    EXPECT_FALSE(rows[2].toObject().contains(QStringLiteral("first_pass")));  // interrupted

    const QString csv = QString::fromUtf8(recordsCsv(list, evening));
    const QStringList lines = csv.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",slot,attempt,status,first_pass")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",1,1,ok,yes"))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",2,1,failed,no"))) << qPrintable(lines[2]);
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(",3,1,interrupted,"))) << qPrintable(lines[3]);

    TempDir dir;
    const QString file = QString::fromStdString(dir.file("report.html"));
    QString error;
    ASSERT_TRUE(writeRecordsReport(file, list, evening, &error)) << qPrintable(error);
    const QString html = QString::fromStdString(readFile(file.toStdString()));
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"first-pass\">40.0 %<")));
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"retries\">5<")));
    EXPECT_TRUE(html.contains(QStringLiteral("<table id=\"first-pass-by-slot\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("1 device whose first attempt started before")));
}

// Without any device identity there is no yield to show, and the report says why.
TEST(RecordFirstPass, RecordsWithoutIdentityAreNoDevices) {
    QList<UpdateRecord> list = {sampleRecord(16, morning), sampleRecord(17, morning.addSecs(60))};
    const RecordFigures f = recordFigures(list, evening);
    EXPECT_EQ(f.firstPass.devices, 0);
    EXPECT_FALSE(f.firstPass.yield.has_value());
    EXPECT_EQ(f.withoutIdentity, 2);
    EXPECT_TRUE(f.firstPassByStation.isEmpty());
    const QString text = recordSummaryText(list, evening);
    EXPECT_TRUE(text.contains(QStringLiteral(
        "First-pass yield -, retries 0\nNot in the yield: 2 updates without a device identity\n")))
        << qPrintable(text);
    EXPECT_TRUE(firstPassOf(recordsJson(list, evening)).value(QStringLiteral("yield")).isNull());
}

TEST(RecordDevice, NamedBySerialOrByItsIds) {
    UpdateRecord r = sampleRecord(16, morning);
    r.usbSerial = QStringLiteral("A:B");
    const struct {
        const char* asked;
        bool matches;
    } cases[] = {
        {"A:B", true},
        {"10c4:ea60:A:B", true},
        {"10C4:EA60:A:B", true},  // the ids in either case
        {"0403:6001:A:B", false},
        {"a:b", false},  // a serial is as the bridge tells it
        {"A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isOfDevice(r, QLatin1String(c.asked)), c.matches) << c.asked;
    }
    r.usbSerial.clear();
    EXPECT_FALSE(isOfDevice(r, QString()));
    EXPECT_TRUE(deviceKey(r).isEmpty());
}

// --device: the device's updates one by one, oldest first, where and how each went.
TEST(RecordDevice, HistoryInEveryForm) {
    RecordFilter filter;
    filter.device = QStringLiteral("10c4:ea60:D2");
    const QList<UpdateRecord> list = filterRecords(dayRecords(), filter);
    ASSERT_EQ(list.size(), 2);

    const QString text = recordSummaryText(list, evening, filter.device);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Device 10c4:ea60:D2: 2 updates, oldest first\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(
        "\n  started +station +slot +attempt +port +firmware +status +result\n"
        "  2026-12-17 08:01:00 UTC +line-1 +2 +1 +COM33 +device-2.4.hex +failed +Device not "
        "found\n"
        "  2026-12-17 08:04:00 UTC +line-1 +2 +2 +COM33 +device-2.4.hex +ok +OK\n"))))
        << qPrintable(text);

    const QJsonObject device =
        recordsJson(list, evening, filter.device).value(QStringLiteral("device")).toObject();
    EXPECT_EQ(device.value(QStringLiteral("identities")).toArray(), QJsonArray{"10c4:ea60:D2"});
    const QJsonArray history = device.value(QStringLiteral("history")).toArray();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[1].toObject().value(QStringLiteral("attempt")).toInt(), 2);
    EXPECT_EQ(history[1].toObject().value(QStringLiteral("slot")).toString(), "2");
    EXPECT_EQ(history[0].toObject().value(QStringLiteral("status")).toString(), "failed");

    TempDir dir;
    const QString file = QString::fromStdString(dir.file("device.html"));
    QString error;
    ASSERT_TRUE(writeRecordsReport(file, list, evening, &error, filter.device))
        << qPrintable(error);
    const QString html = QString::fromStdString(readFile(file.toStdString()));
    const qsizetype at = html.indexOf(QStringLiteral("<table id=\"history\">"));
    ASSERT_GE(at, 0);
    const QString table = html.mid(at, html.indexOf(QStringLiteral("</table>"), at) - at);
    EXPECT_EQ(table.count(QStringLiteral("<tr>")), 3);
    EXPECT_TRUE(table.contains(QStringLiteral(">2026-12-17 08:01:00 UTC<")));

    // A device without records says so rather than showing an empty line's summary.
    EXPECT_EQ(recordSummaryText({}, evening, QStringLiteral("nobody")),
              QStringLiteral("Device nobody: no updates recorded\n"));
}

}  // namespace
