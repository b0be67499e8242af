// The records' report as figures, text, JSON, CSV and chart series, from records made in the test.

#include "Norvdiagram.h"
#include "RecordCharts.h"
#include "RecordReport.h"
#include "RecordSamples.h"
#include "TempDir.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

const QDateTime morning(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC);

// seconds and result of each record, all on one station with one firmware.
QList<UpdateRecord> records(const std::vector<std::pair<double, const char*>>& updates) {
    QList<UpdateRecord> list;
    int i = 0;
    for (const auto& [seconds, result] : updates) {
        UpdateRecord r = sampleRecord(seconds, morning.addSecs(60LL * i++));
        r.result = QString::fromUtf8(result);
        list.append(r);
    }
    return list;
}

QJsonObject summaryOf(const QList<UpdateRecord>& list) {
    return recordsJson(list).value(QStringLiteral("summary")).toObject();
}

std::optional<double> number(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isNull()) {
        return std::nullopt;
    }
    EXPECT_TRUE(value.isDouble()) << key;
    return value.toDouble();
}

struct FiguresCase {
    const char* name;
    std::vector<std::pair<double, const char*>> updates;
    std::optional<double> failureRate;
    std::optional<double> median;
    std::optional<double> p95;
};

class SummaryFigures : public testing::TestWithParam<FiguresCase> {};

TEST_P(SummaryFigures, FailureRateMedianAnd95thPercentile) {
    const FiguresCase& c = GetParam();
    const QJsonObject summary = summaryOf(records(c.updates));
    EXPECT_EQ(summary.value(QStringLiteral("updates")).toInt(), int(c.updates.size()));
    const auto expectNear = [](std::optional<double> got, std::optional<double> want,
                               const char* what) {
        ASSERT_EQ(got.has_value(), want.has_value()) << what;
        if (want) {
            EXPECT_NEAR(*got, *want, 1e-9) << what;
        }
    };
    expectNear(number(summary, "failure_rate"), c.failureRate, "failure rate");
    expectNear(number(summary, "median_seconds"), c.median, "median");
    expectNear(number(summary, "p95_seconds"), c.p95, "95th percentile");
}

INSTANTIATE_TEST_SUITE_P(
    Records, SummaryFigures,
    testing::Values(
        FiguresCase{"OneRecord", {{12.5, "OK"}}, 0.0, 12.5, 12.5},
        // Between the closest ranks: rank 0.95 * 3 = 2.85 lies 85 % of the way from 30 to 40.
        FiguresCase{"FourEven", {{40, "OK"}, {10, "OK"}, {30, "OK"}, {20, "OK"}}, 0.0, 25, 38.5},
        FiguresCase{"OddCountUnsorted", {{30, "OK"}, {10, "OK"}, {20, "OK"}}, 0.0, 20, 29},
        // Failed updates count for the rate but not for the time: they end early or late.
        FiguresCase{"FailuresLeftOutOfTimes",
                    {{10, "OK"}, {0.4, "I can't open COM-port"}, {12, "OK"}, {95, "Timeout"}},
                    0.5,
                    11,
                    11.9},
        FiguresCase{"AllFailed",
                    {{3, "Device not found"}, {4, "Device not found"}},
                    1.0,
                    std::nullopt,
                    std::nullopt},
        FiguresCase{"NoRecords", {}, std::nullopt, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<FiguresCase>& info) { return info.param.name; });

TEST(RecordSummary, GroupsByFirmwareResultAndStation) {
    QList<UpdateRecord> list;
    const auto add = [&](const char* station, const char* file, char sha, const char* result,
                         double seconds) {
        UpdateRecord r = sampleRecord(seconds, morning.addSecs(60LL * list.size()));
        r.station = QString::fromUtf8(station);
        r.firmwareFile = QString::fromUtf8(file);
        r.firmwareFileSha256 = QString(64, QLatin1Char(sha));
        r.result = QString::fromUtf8(result);
        list.append(r);
    };
    add("line-2", "device.hex", 'a', "OK", 16);
    add("line-1", "device.hex", 'a', "OK", 18);
    add("line-1", "device.hex", 'a', "Device not found", 2);
    // The same file name with other contents is other firmware.
    add("line-1", "device.hex", 'b', "OK", 20);
    add("line-2", "device.hex", 'b', "Bootloader address error!", 5);
    add("line-2", "device.hex", 'b', "Device not found", 2);

    const QJsonObject summary = summaryOf(list);
    EXPECT_EQ(summary.value(QStringLiteral("results")).toObject(),
              (QJsonObject{{QStringLiteral("OK"), 3},
                           {QStringLiteral("Device not found"), 2},
                           {QStringLiteral("Bootloader address error!"), 1}}));

    const QJsonArray firmware = summary.value(QStringLiteral("by_firmware")).toArray();
    ASSERT_EQ(firmware.size(), 2);
    const QJsonObject a = firmware[0].toObject();
    const QJsonObject b = firmware[1].toObject();
    EXPECT_EQ(a.value(QStringLiteral("firmware_file_sha256")).toString(), QString(64, 'a'));
    EXPECT_EQ(a.value(QStringLiteral("updates")).toInt(), 3);
    EXPECT_EQ(a.value(QStringLiteral("failed")).toInt(), 1);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("median_seconds")).toDouble(), 17);
    EXPECT_EQ(b.value(QStringLiteral("firmware_file_sha256")).toString(), QString(64, 'b'));
    EXPECT_EQ(b.value(QStringLiteral("results")).toObject(),
              (QJsonObject{{QStringLiteral("OK"), 1},
                           {QStringLiteral("Device not found"), 1},
                           {QStringLiteral("Bootloader address error!"), 1}}));

    const QJsonArray stations = summary.value(QStringLiteral("by_station")).toArray();
    ASSERT_EQ(stations.size(), 2);
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("station")).toString(), "line-1");
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("updates")).toInt(), 3);
    EXPECT_DOUBLE_EQ(stations[1].toObject().value(QStringLiteral("failure_rate")).toDouble(),
                     2.0 / 3.0);

    // The terminal's table: one row per group with its figures, its results below it.
    const QString text = recordSummaryText(list);
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("6 updates, 2026-12-17 08:00 UTC to 2026-12-17 08:05 UTC\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("OK 3, failed 3, failure rate 50.0 %\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("\n  device.hex \\(bbbbbbbb\\) +3 +1 +2 +66.7 % +20.0 s +20.0 s\n"
                       "    Bootloader address error! 1, Device not found 1, OK 1\n"))))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("\n  line-2 +3 +1 +2 +66.7 % +16.0 s +16.0 s\n"))))
        << qPrintable(text);
}

TEST(RecordSummary, EmptyListInEveryForm) {
    EXPECT_EQ(recordSummaryText({}), QStringLiteral("No updates recorded.\n"));
    const QJsonObject json = recordsJson({});
    EXPECT_EQ(json.value(QStringLiteral("records")).toArray(), QJsonArray());
    const QJsonObject summary = json.value(QStringLiteral("summary")).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("updates")).toInt(-1), 0);
    EXPECT_TRUE(summary.value(QStringLiteral("first_started")).isNull());
    EXPECT_EQ(summary.value(QStringLiteral("by_station")).toArray(), QJsonArray());
    const QByteArray csv = recordsCsv({});
    EXPECT_EQ(csv, recordFieldNames().join(QLatin1Char(',')).toUtf8() + "\r\n");
    EXPECT_TRUE(failuresOverTime({}).points.isEmpty());
    EXPECT_TRUE(timeAgainstLimit({}).points.isEmpty());

    // The page still has both (empty) charts, so its layout does not jump between selections.
    TempDir dir;
    const QString page = QString::fromStdString(dir.file("empty.html"));
    QString error;
    ASSERT_TRUE(writeRecordsReport(page, {}, &error)) << qPrintable(error);
    const QString html = QString::fromStdString(readFile(page.toStdString()));
    EXPECT_TRUE(html.contains(QStringLiteral("No updates recorded.")));
    EXPECT_EQ(html.count(QStringLiteral("src=\"data:image/png;base64,")), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"failure-rate\">-<")));
}

TEST(RecordsJson, SummaryBesideTheRowsInTheirJsonForm) {
    const QList<UpdateRecord> list = lineRecords(40);
    const QJsonObject json = recordsJson(list);
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("records"), QStringLiteral("summary")}));
    const QJsonArray rows = json.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(rows.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        EXPECT_EQ(rows[i].toObject(), recordToJson(list[i])) << i;
    }
    const QJsonObject summary = json.value(QStringLiteral("summary")).toObject();
    for (const char* key : {"updates", "ok", "failed", "failure_rate", "median_seconds",
                            "p95_seconds", "results", "first_started", "last_started",
                            "median_of_limit", "slowest_of_limit", "by_firmware", "by_station"}) {
        EXPECT_TRUE(summary.contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(summary.value(QStringLiteral("first_started")).toString(),
              QStringLiteral("2026-12-14T06:00:00.000Z"));
    // The slowest OK update takes 18 s of a 15 s limit.
    EXPECT_DOUBLE_EQ(summary.value(QStringLiteral("slowest_of_limit")).toDouble(), 1.2);
}

// Rows of RFC 4180 text, parsed here independently of the writer.
QList<QStringList> parseCsv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.append(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(field.isEmpty() && row.isEmpty()) << "the last line has no CRLF";
    return rows;
}

TEST(RecordsCsv, QuotesWhatNeedsItAndReadsBackField) {
    UpdateRecord tricky = sampleRecord(17.25, morning);
    tricky.station = QStringLiteral("Line \"A\", bay 2");
    tricky.operatorName = QStringLiteral("Jörg\r\nnight shift");
    tricky.result = QStringLiteral("I can't open COM-port");
    tricky.limitSeconds.reset();
    tricky.wireBytes = 123456789012;
    UpdateRecord plain = sampleRecord(16, morning.addSecs(30));
    const QByteArray csv = recordsCsv({tricky, plain});

    EXPECT_TRUE(csv.contains(",\"Line \"\"A\"\", bay 2\",\"Jörg\r\nnight shift\",COM33,"))
        << csv.constData();
    EXPECT_FALSE(csv.contains("e+")) << "a number in exponent form";

    const QList<QStringList> rows = parseCsv(csv);
    const QStringList columns = recordFieldNames();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], columns);
    const QList<UpdateRecord> originals = {tricky, plain};
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(rows[r + 1].size(), columns.size());
        const QJsonObject json = recordToJson(originals[r]);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QJsonValue value = json.value(columns[c]);
            const QString& cell = rows[r + 1][c];
            if (value.isUndefined()) {
                EXPECT_TRUE(cell.isEmpty()) << qPrintable(columns[c]);
            } else if (value.isDouble()) {
                bool good = false;
                EXPECT_EQ(cell.toDouble(&good), value.toDouble()) << qPrintable(columns[c]);
                EXPECT_TRUE(good) << qPrintable(columns[c] + ": " + cell);
            } else {
                EXPECT_EQ(cell, value.toString()) << qPrintable(columns[c]);
            }
        }
    }
}

struct GroupingCase {
    int updates;
    int points;
    int group;  // updates per point
};

class LimitChartGrouping : public testing::TestWithParam<GroupingCase> {};

// Updates beyond a chart's 25 points are grouped evenly, each group showing its slowest.
TEST_P(LimitChartGrouping, SlowestOfEachGroup) {
    const GroupingCase& c = GetParam();
    QList<UpdateRecord> list;
    for (int i = 0; i < c.updates; ++i) {
        list.append(sampleRecord(15.0 + 0.01 * (i % 7), morning.addSecs(10LL * i)));
    }
    // One slow update, and records the chart leaves out: failed, or without a limit.
    const int slow = c.updates * 2 / 3;
    list[slow].seconds = 27;
    list.append(sampleRecord(60, morning.addSecs(-5)));
    list.last().result = QStringLiteral("Device not found");
    list.append(sampleRecord(60, morning.addSecs(-6)));
    list.last().limitSeconds.reset();
    // Stored out of order: the chart goes by start time.
    std::reverse(list.begin(), list.end());

    const ChartSeries series = timeAgainstLimit(list);
    ASSERT_EQ(series.points.size(), c.points);
    EXPECT_EQ(series.title.contains(QStringLiteral("the slowest of each %1 (").arg(c.group)),
              c.group > 1)
        << qPrintable(series.title);
    for (int k = 0; k < c.points; ++k) {
        const ChartPoint& p = series.points[k];
        EXPECT_EQ(p.x, 1 + k * c.group);
        const bool holdsSlow = slow / c.group == k;
        if (holdsSlow) {
            EXPECT_DOUBLE_EQ(p.y, 27.0 / 15.0);
        } else {
            EXPECT_GE(p.y, 1.0);
            EXPECT_LE(p.y, 1.0 + 0.06 / 15.0 + 1e-9);
        }
    }
    EXPECT_EQ(series.marker, 1.0);
    EXPECT_GT(series.maximum, 1.8);
}

INSTANTIATE_TEST_SUITE_P(Records, LimitChartGrouping,
                         testing::Values(GroupingCase{3, 3, 1}, GroupingCase{25, 25, 1},
                                         GroupingCase{26, 13, 2}, GroupingCase{101, 21, 5},
                                         GroupingCase{1000, 25, 40}),
                         [](const testing::TestParamInfo<GroupingCase>& info) {
                             return "Updates" + std::to_string(info.param.updates);
                         });

TEST(RecordFailureChart, IntervalsKeepThePointsWithinTheLimit) {
    struct Case {
        qint64 every;  // seconds between updates
        int count;
        double interval;  // in the chart's unit
        const char* unit;
        qint64 unitSeconds;
    };
    // 20 min in 1-minute steps; 3 days in 10-minute steps (2 h would need 36 points); a year
    // of daily updates (beyond a week: whole weeks).
    for (const Case& c : {Case{60, 20, 1, "minutes", 60}, Case{600, 432, 3, "hours", 3600},
                          Case{86400, 365, 21, "days", 86400}}) {
        // From midnight, where intervals start, so that the first one is whole.
        const QDateTime midnight(QDate(2026, 12, 17), QTime(0, 0), Qt::UTC);
        QList<UpdateRecord> list;
        for (int i = 0; i < c.count; ++i) {
            list.append(sampleRecord(16, midnight.addSecs(c.every * i)));
        }
        // Two of the three updates in the first interval fail.
        list[0].result = QStringLiteral("Device not found");
        list.append(sampleRecord(3, midnight.addSecs(1)));
        list.last().result = QStringLiteral("Timeout");

        const ChartSeries series = failuresOverTime(list);
        ASSERT_LE(series.points.size(), chartPoints) << c.every;
        ASSERT_GE(series.points.size(), 2) << c.every;
        EXPECT_TRUE(series.axisText.startsWith(QLatin1String(c.unit))) << c.every;
        EXPECT_DOUBLE_EQ(series.points[1].x - series.points[0].x, c.interval) << c.every;
        const int perInterval = int(c.interval * double(c.unitSeconds) / double(c.every));
        EXPECT_DOUBLE_EQ(series.points[0].y, 2.0 / (perInterval + 1)) << c.every;
        EXPECT_DOUBLE_EQ(series.points[1].y, 0.0) << c.every;
        EXPECT_NEAR(series.marker, 2.0 / (c.count + 1), 1e-12) << c.every;
        EXPECT_GE(series.maximum, series.points[0].y);
    }
}

// The chart component takes every point of a series and keeps the marker line.
TEST(RecordCharts, DiagramHoldsTheWholeSeries) {
    const ChartSeries series = timeAgainstLimit(lineRecords(400));
    TNorvDiagram diagram;
    fillDiagram(diagram, series);
    EXPECT_EQ(diagram.rheie().count(), series.points.size());
    EXPECT_TRUE(diagram.YSpecialLevelOn);
    EXPECT_EQ(diagram.YSpecialLevel(), 1.0f);
    EXPECT_EQ(diagram.YAxisMaximum(), float(series.maximum));

    const QImage image = renderChart(series);
    EXPECT_EQ(image.size(), QSize(2 * chartWidth, 2 * chartHeight));
    int red = 0;
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
            blue += qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80;
        }
    }
    EXPECT_GT(red, image.width() / 2) << "the series";
    EXPECT_GT(blue, image.width() / 2) << "the limit's line";
}

TEST(RecordsReport, RefusedWhenTheFileCannotBeWritten) {
    QString error;
    EXPECT_FALSE(writeRecordsReport(QStringLiteral("/nonexistent-folder/report.html"),
                                    lineRecords(3), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
