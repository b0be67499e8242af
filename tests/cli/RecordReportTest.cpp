// The records' report as figures, text, JSON, CSV and chart series, from records made in the test.

#include "RecordCharts.h"
#include "RecordFigures.h"
#include "RecordReport.h"
#include "RecordSamples.h"
#include "SafeText.h"
#include "TempDir.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds lists of update records in memory and checks what the report functions make of them: JSON
// with a summary, text for the terminal, CSV, an HTML page and two chart series. A test takes
// sample records, overwrites the fields that matter and passes the list on, for the tables
// together with a moment that stands for now. That moment decides whether an update without an end
// counts as running or as interrupted. The fixed UTC times make the expected strings exact, and
// morning must stay above nextDay, which is computed from it at start-up. The tests share no
// changing state, so they can run in any order.
const QDateTime morning(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC);
// When the report is made: a day after the sample records, so that every update that started
// and has no end is long interrupted.
const QDateTime nextDay = morning.addDays(1);

// seconds and result of each record, all on one station with one firmware.
QList<UpdateRecord> records(const std::vector<std::pair<double, const char*>>& updates) {
    QList<UpdateRecord> list;
    int i = 0;
    for (const auto& [seconds, result] : updates) {
        // Starts lie one minute apart, 08:00, 08:01 and so on, so the records have distinct times
        // in the order given.
        UpdateRecord r = sampleRecord(seconds, morning.addSecs(60LL * i++));
        r.result = QString::fromUtf8(result);
        list.append(r);
    }
    return list;
}

// Takes the summary out of the full JSON form, so the figures are tested through the same call
// that makes the rows. A missing summary comes back as an empty object, and the checks on its keys
// then fail instead of crashing.
QJsonObject summaryOf(const QList<UpdateRecord>& list) {
    return recordsJson(list, nextDay).value(QStringLiteral("summary")).toObject();
}

// Keeps apart a figure that is null, meaning there is nothing to compute it from, and a key that
// is absent. An absent key gives an undefined value, which is not null, so it reaches the type
// check below and fails there under its name.
std::optional<double> number(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isNull()) {
        return std::nullopt;
    }
    EXPECT_TRUE(value.isDouble()) << key;
    return value.toDouble();
}

// One list of updates with the figures expected from it. An empty optional means that the JSON
// must hold null, not zero.
struct FiguresCase {
    const char* name;
    std::vector<std::pair<double, const char*>> updates;
    std::optional<double> failureRate;
    std::optional<double> median;
    std::optional<double> p95;
};

// Carries no state of its own; it ties the cases to the test, which runs once for each of them.
class SummaryFigures : public testing::TestWithParam<FiguresCase> {};

TEST_P(SummaryFigures, FailureRateMedianAnd95thPercentile) {
    const FiguresCase& c = GetParam();
    const QJsonObject summary = summaryOf(records(c.updates));
    EXPECT_EQ(summary.value(QStringLiteral("updates")).toInt(), int(c.updates.size()));
    const auto expectNear = [](std::optional<double> got, std::optional<double> want,
                               const char* what) {
        // The assertion leaves just this lambda when one side has a value and the other has none.
        // That keeps the dereference below from touching an empty optional, and the remaining
        // figures are still checked.
        ASSERT_EQ(got.has_value(), want.has_value()) << what;
        if (want) {
            // The percentiles come from interpolation in floating point, so they are compared with
            // a small tolerance rather than exactly.
            EXPECT_NEAR(*got, *want, 1e-9) << what;
        }
    };
    expectNear(number(summary, "failure_rate"), c.failureRate, "failure rate");
    expectNear(number(summary, "median_seconds"), c.median, "median");
    expectNear(number(summary, "p95_seconds"), c.p95, "95th percentile");
}

// Percentiles are taken from the sorted times of the OK updates at rank p * (n - 1). For 10, 20,
// 30 the 95th lies at rank 1.9, so 20 + 0.9 * 10 = 29. With the failures left out, 10 and 12
// remain, giving 11 and 10 + 0.95 * 2 = 11.9, while the rate is still 2 of 4. Without an OK update
// there are no times, and without any record there is no rate either.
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

// Six records spread over two stations and two firmware contents, chosen so that each grouping
// cuts the list differently: both firmware groups and both stations hold three updates, but not
// the same three.
TEST(RecordSummary, GroupsByFirmwareResultAndStation) {
    QList<UpdateRecord> list;
    const auto add = [&](const char* station, const char* file, char sha, const char* result,
                         double seconds) {
        // The list's current size sets the start, so the six records run from 08:00 to 08:05 in
        // the order they are added. The text's first line below depends on this.
        UpdateRecord r = sampleRecord(seconds, morning.addSecs(60LL * list.size()));
        r.station = QString::fromUtf8(station);
        r.firmwareFile = QString::fromUtf8(file);
        // A SHA-256 in hex has 64 digits; repeating one digit gives a well-formed value whose
        // shortened form is easy to spot in the table.
        r.firmwareFileSha256 = QString(64, QLatin1Char(sha));
        r.result = QString::fromUtf8(result);
        list.append(r);
    };
    add("line-2", "device.hex", 'a', "OK", 16);
    add("line-1", "device.hex", 'a', "OK", 18);
    add("line-1", "device.hex", 'a', "Device not found", 2);
    // The same file name with other contents is other firmware.
    add("line-1", "device.hex", 'b', "OK", 20);
    // Both firmware groups end up with failures, but this one has two of three, so figures swapped
    // between the groups would show.
    add("line-2", "device.hex", 'b', "Bootloader address error!", 5);
    add("line-2", "device.hex", 'b', "Device not found", 2);

    const QJsonObject summary = summaryOf(list);
    // The whole object is compared, so a result that is missing, miscounted or added fails the
    // test. The order of the keys plays no part.
    EXPECT_EQ(summary.value(QStringLiteral("results")).toObject(),
              (QJsonObject{{QStringLiteral("OK"), 3},
                           {QStringLiteral("Device not found"), 2},
                           {QStringLiteral("Bootloader address error!"), 1}}));

    const QJsonArray firmware = summary.value(QStringLiteral("by_firmware")).toArray();
    // Asserted rather than expected, because the two elements are read by index right after.
    ASSERT_EQ(firmware.size(), 2);
    const QJsonObject a = firmware[0].toObject();
    const QJsonObject b = firmware[1].toObject();
    EXPECT_EQ(a.value(QStringLiteral("firmware_file_sha256")).toString(), QString(64, 'a'));
    EXPECT_EQ(a.value(QStringLiteral("updates")).toInt(), 3);
    EXPECT_EQ(a.value(QStringLiteral("failed")).toInt(), 1);
    // The OK updates of this firmware took 16 and 18 s, hence 17. Counting the failed one of 2 s
    // as well would give 16.
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("median_seconds")).toDouble(), 17);
    EXPECT_EQ(b.value(QStringLiteral("firmware_file_sha256")).toString(), QString(64, 'b'));
    EXPECT_EQ(b.value(QStringLiteral("results")).toObject(),
              (QJsonObject{{QStringLiteral("OK"), 1},
                           {QStringLiteral("Device not found"), 1},
                           {QStringLiteral("Bootloader address error!"), 1}}));

    const QJsonArray stations = summary.value(QStringLiteral("by_station")).toArray();
    ASSERT_EQ(stations.size(), 2);
    // line-1 comes first although the first record added is from line-2, so the groups do not
    // follow the order of the records.
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("station")).toString(), "line-1");
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("updates")).toInt(), 3);
    // line-2 has one OK update and two failures with different results. The rate counts both,
    // whatever their result text is.
    EXPECT_DOUBLE_EQ(stations[1].toObject().value(QStringLiteral("failure_rate")).toDouble(),
                     2.0 / 3.0);

    // The terminal's table: one row per group with its figures, its results below it.
    const QString text = recordSummaryText(list, nextDay);
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("6 updates, 2026-12-17 08:00 UTC to 2026-12-17 08:05 UTC\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("OK 3, failed 3, failure rate 50.0 %\n")))
        << qPrintable(text);
    // The name is followed by the first eight digits of the hash, which tells apart two firmware
    // files of the same name. The columns are updates, OK, failed, failure rate, median and 95th
    // percentile; with a single OK time of 20 s the last two are equal. Runs of spaces are matched
    // loosely, so column widths may change.
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("\n  device.hex \\(bbbbbbbb\\) +3 +1 +2 +66.7 % +20.0 s +20.0 s\n"
                       "    Bootloader address error! 1, Device not found 1, OK 1\n"))))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("\n  line-2 +3 +1 +2 +66.7 % +16.0 s +16.0 s\n"))))
        << qPrintable(text);
}

TEST(RecordSummary, EmptyListInEveryForm) {
    // With no records the text is one sentence, with no tables and no figures.
    EXPECT_EQ(recordSummaryText({}, nextDay), QStringLiteral("No updates recorded.\n"));
    const QJsonObject json = recordsJson({}, nextDay);
    EXPECT_EQ(json.value(QStringLiteral("records")).toArray(), QJsonArray());
    const QJsonObject summary = json.value(QStringLiteral("summary")).toObject();
    // The default of -1 makes a missing count fail; with the usual default of 0 it would pass for
    // a correct one.
    EXPECT_EQ(summary.value(QStringLiteral("updates")).toInt(-1), 0);
    // An absent key would be undefined, not null, so this also demands that the key is there.
    EXPECT_TRUE(summary.value(QStringLiteral("first_started")).isNull());
    EXPECT_EQ(summary.value(QStringLiteral("by_station")).toArray(), QJsonArray());
    const QByteArray csv = recordsCsv({}, nextDay);
    // Even an empty export has its header line, ended by CRLF, so a reader finds the columns. The
    // two computed columns come after the stored fields.
    EXPECT_EQ(csv, recordFieldNames().join(QLatin1Char(',')).toUtf8() + ",status,first_pass\r\n");
    EXPECT_TRUE(failuresOverTime({}).points.isEmpty());
    // An average over no updates would be a division by zero, so the chart must have no marker
    // line rather than one at zero.
    EXPECT_FALSE(failuresOverTime({}).marker.has_value());
    EXPECT_TRUE(timeAgainstLimit({}).points.isEmpty());

    // The page still has both (empty) charts, so its layout does not jump between selections.
    TempDir dir;
    const QString page = QString::fromStdString(dir.file("empty.html"));
    QString error;
    ASSERT_TRUE(writeRecordsReport(page, {}, nextDay, &error)) << qPrintable(error);
    const QString html = QString::fromStdString(readFile(page.toStdString()));
    EXPECT_TRUE(html.contains(QStringLiteral("No updates recorded.")));
    EXPECT_EQ(html.count(QStringLiteral("<svg ")), 2);
    EXPECT_EQ(html.count(QStringLiteral("nothing to show")), 2);
    // The page shows a dash for a rate that cannot be computed; 0 % would claim that updates had
    // run without failing.
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"failure-rate\">-<")));
}

TEST(RecordsJson, SummaryBesideTheRowsInTheirJsonForm) {
    const QList<UpdateRecord> list = lineRecords(40);
    const QJsonObject json = recordsJson(list, nextDay);
    // QJsonObject returns its keys sorted, so this fixes which keys exist, not the order in which
    // they were written.
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("records"), QStringLiteral("summary")}));
    const QJsonArray rows = json.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(rows.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject row = rows[i].toObject();
        // The status is the one field that a report row has beyond the stored record. Taking it
        // out of the row checks it and leaves exactly what recordToJson gives, so the comparison
        // below can be for the whole object.
        EXPECT_EQ(row.take(QStringLiteral("status")).toString(),
                  isOk(list[i]) ? QStringLiteral("ok") : QStringLiteral("failed"))
            << i;
        EXPECT_EQ(row, recordToJson(list[i])) << i;
    }
    const QJsonObject summary = json.value(QStringLiteral("summary")).toObject();
    // Checks presence alone, because a null figure is allowed but a dropped key would break
    // whoever reads the JSON.
    for (const char* key :
         {"updates", "ok", "failed", "interrupted", "running", "failure_rate", "median_seconds",
          "p95_seconds", "results", "first_started", "last_started", "median_of_limit",
          "slowest_of_limit", "by_firmware", "by_station"}) {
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
    // One pass with a single state, inside quotes or outside. Inside quotes, commas and line
    // breaks are ordinary text, and this is why that state is tested before the separators.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote has to be recognised before a closing one. In "Line ""A"", bay 2"
            // the pair before A adds one quote character and skips the second; tested the other
            // way round, the field would close there and split at the comma.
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
            // A row is stored just when its CRLF is met, so text after the last CRLF never becomes
            // a row.
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Leftover text means a missing final CRLF or a quote that was never closed. An EXPECT is used
    // because ASSERT returns without a value and cannot stand in a function that returns one.
    EXPECT_TRUE(field.isEmpty() && row.isEmpty()) << "the last line has no CRLF";
    return rows;
}

TEST(RecordsCsv, QuotesWhatNeedsItAndReadsBackField) {
    UpdateRecord tricky = sampleRecord(17.25, morning);
    // Holds both a quote and a comma, and the operator below holds a line break: the characters
    // that force a cell into quotes.
    tricky.station = QStringLiteral("Line \"A\", bay 2");
    tricky.operatorName = QStringLiteral("Jörg\r\nnight shift");
    tricky.result = QStringLiteral("I can't open COM-port");
    // A record without a limit has no such key in its JSON, and its CSV cell must then be empty
    // rather than 0.
    tricky.limitSeconds.reset();
    // Too large for 32 bits and longer than the six digits that number formatting often defaults
    // to, where it would become 1.23457e+11 and lose its last digits.
    tricky.wireBytes = 123456789012;
    UpdateRecord plain = sampleRecord(16, morning.addSecs(30));
    const QByteArray csv = recordsCsv({tricky, plain}, nextDay);

    // Checks the raw bytes once, since reading back alone would not show that COM33 stays without
    // quotes.
    EXPECT_TRUE(csv.contains(",\"Line \"\"A\"\", bay 2\",\"Jörg\r\nnight shift\",COM33,"))
        << csv.constData();
    EXPECT_FALSE(csv.contains("e+")) << "a number in exponent form";

    const QList<QStringList> rows = parseCsv(csv);
    const QStringList columns = recordFieldNames();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0],
              (columns + QStringList{QStringLiteral("status"), QStringLiteral("first_pass")}));
    const QList<UpdateRecord> originals = {tricky, plain};
    for (int r = 0; r < 2; ++r) {
        // Stored fields plus status and first_pass. It must hold before the cells are read by
        // index.
        ASSERT_EQ(rows[r + 1].size(), columns.size() + 2);
        EXPECT_EQ(rows[r + 1][columns.size()],
                  isOk(originals[r]) ? QStringLiteral("ok") : QStringLiteral("failed"));
        const QJsonObject json = recordToJson(originals[r]);
        // The record's own JSON is the reference, so a new stored field is covered here without a
        // change, as long as its name is in recordFieldNames.
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QJsonValue value = json.value(columns[c]);
            const QString& cell = rows[r + 1][c];
            if (value.isUndefined()) {
                EXPECT_TRUE(cell.isEmpty()) << qPrintable(columns[c]);
            } else if (value.isDouble()) {
                bool good = false;
                // Exact equality on purpose: the writer must print enough digits for the same
                // double to come back. An empty or malformed cell converts to 0, which could match
                // a real 0, so the conversion flag is checked as well.
                EXPECT_EQ(cell.toDouble(&good), value.toDouble()) << qPrintable(columns[c]);
                EXPECT_TRUE(good) << qPrintable(columns[c] + ": " + cell);
            } else {
                EXPECT_EQ(cell, value.toString()) << qPrintable(columns[c]);
            }
        }
    }
}

// The group is the smallest whole number of updates per point that keeps within 25 points, and the
// points are the updates divided by it, rounded up. For 26 updates, 26 / 25 rounds up to 2, giving
// 13 points. For 101 it is 5, giving 20 full groups and a last one with a single update, 21 in
// all.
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
        // Times cycle from 15.00 to 15.06 s against a limit of 15 s, so ordinary points lie
        // between 1.0 and 1.004 and the slow update stands out clearly.
        list.append(sampleRecord(15.0 + 0.01 * (i % 7), morning.addSecs(10LL * i)));
    }
    // One slow update, and records the chart leaves out: failed, or without a limit.
    const int slow = c.updates * 2 / 3;
    list[slow].seconds = 27;
    // Both extra records start before all the others and take 60 s. If the chart counted either
    // one, the first point would rise to 4 or the groups would shift by one update.
    list.append(sampleRecord(60, morning.addSecs(-5)));
    list.last().result = QStringLiteral("Device not found");
    list.append(sampleRecord(60, morning.addSecs(-6)));
    list.last().limitSeconds.reset();
    // Stored out of order: the chart goes by start time.
    std::reverse(list.begin(), list.end());

    const ChartSeries series = timeAgainstLimit(list);
    ASSERT_EQ(series.points.size(), c.points);
    // The title mentions grouping just when a point stands for more than one update; with one
    // update per point the words must be absent.
    EXPECT_EQ(series.title.contains(QStringLiteral("the slowest of each %1 (").arg(c.group)),
              c.group > 1)
        << qPrintable(series.title);
    for (int k = 0; k < c.points; ++k) {
        const ChartPoint& p = series.points[k];
        // x is the number, from 1, of the first update in the group. With groups of 5 the points
        // lie at 1, 6, 11 and so on.
        EXPECT_EQ(p.x, 1 + k * c.group);
        // Integer division finds the group of the slow update: of 101 updates it has index 67, and
        // 67 / 5 = 13, so point 13 must show it.
        const bool holdsSlow = slow / c.group == k;
        if (holdsSlow) {
            EXPECT_DOUBLE_EQ(p.y, 27.0 / 15.0);
        } else {
            EXPECT_GE(p.y, 1.0);
            EXPECT_LE(p.y, 1.0 + 0.06 / 15.0 + 1e-9);
        }
    }
    // The values are fractions of each update's limit, so the limit itself is the line at 1.
    EXPECT_EQ(series.marker, 1.0);
    // The slow update reaches 27 / 15 = 1.8, and the axis must end above it.
    EXPECT_GT(series.maximum, 1.8);
}

// 25 and 26 sit on either side of the point where grouping begins; 1000 fills all 25 points with
// groups of 40. The name function gives each case a readable name of letters and digits, as the
// test framework requires.
INSTANTIATE_TEST_SUITE_P(Records, LimitChartGrouping,
                         testing::Values(GroupingCase{3, 3, 1}, GroupingCase{25, 25, 1},
                                         GroupingCase{26, 13, 2}, GroupingCase{101, 21, 5},
                                         GroupingCase{1000, 25, 40}),
                         [](const testing::TestParamInfo<GroupingCase>& info) {
                             return "Updates" + std::to_string(info.param.updates);
                         });

// The interval grows with the time the records span, so that the points stay within chartPoints. A
// year shows the steps: two-week intervals would need 27 points, so three weeks are taken, which
// need 18.
TEST(RecordFailureChart, IntervalsKeepThePointsWithinTheLimit) {
    struct Case {
        qint64 every;  // seconds between updates
        int count;
        qint64 interval;  // seconds
        const char* intervalText;
    };
    // 20 min in 1-minute steps; 3 days in 3-hour steps (2 h would need 36 points); a year of
    // daily updates (beyond a week: whole weeks).
    for (const Case& c : {Case{60, 20, 60, "1 min"}, Case{600, 432, 3 * 3600, "3 h"},
                          Case{86400, 365, 21 * 86400, "21 days"}}) {
        // From midnight, where intervals start, so that the first one is whole.
        const QDateTime midnight(QDate(2026, 12, 17), QTime(0, 0), Qt::UTC);
        QList<UpdateRecord> list;
        for (int i = 0; i < c.count; ++i) {
            list.append(sampleRecord(16, midnight.addSecs(c.every * i)));
        }
        // Two of the three updates in the first interval fail.
        list[0].result = QStringLiteral("Device not found");
        // One second after the first update, so it falls into the first interval even when that is
        // just a minute long.
        list.append(sampleRecord(3, midnight.addSecs(1)));
        list.last().result = QStringLiteral("Timeout");

        const ChartSeries series = failuresOverTime(list);
        ASSERT_LE(series.points.size(), chartPoints) << c.every;
        // The second point is read below, to measure the spacing and to check an interval without
        // failures.
        ASSERT_GE(series.points.size(), 2) << c.every;
        EXPECT_TRUE(series.title.contains(QStringLiteral(" each %1 ").arg(c.intervalText)))
            << qPrintable(series.title);
        // Each point in the middle of its interval, on a time axis from the first interval's
        // start to the last one's end.
        EXPECT_TRUE(series.timeAxis);
        const double start = double(midnight.toSecsSinceEpoch());
        EXPECT_DOUBLE_EQ(series.points[0].x, start + double(c.interval) / 2) << c.every;
        EXPECT_DOUBLE_EQ(series.points[1].x - series.points[0].x, double(c.interval)) << c.every;
        EXPECT_DOUBLE_EQ(series.xMinimum, start) << c.every;
        EXPECT_DOUBLE_EQ(series.xMaximum, series.points.last().x + double(c.interval) / 2);
        const int perInterval = int(c.interval / c.every);
        // The first interval holds its regular updates and the extra one, two of them failed. That
        // is 2 / 2 for one-minute intervals, 2 / 19 for three hours with 18 regular updates, and 2
        // / 22 for 21 days.
        EXPECT_DOUBLE_EQ(series.points[0].y, 2.0 / (perInterval + 1)) << c.every;
        EXPECT_DOUBLE_EQ(series.points[1].y, 0.0) << c.every;
        ASSERT_TRUE(series.marker.has_value());
        // The marker is the failure rate over all the updates, not the mean of the points, which
        // would weigh a sparse interval like a full one. For the first case it is 2 / 21.
        EXPECT_NEAR(*series.marker, 2.0 / (c.count + 1), 1e-12) << c.every;
        EXPECT_GE(series.maximum, series.points[0].y);
    }
}

// Hours without updates stay on the time axis, as a gap in the line rather than a join.
TEST(RecordFailureChart, HoursWithoutUpdatesLeaveAGap) {
    // 08:00 to 08:50 and 11:00 to 11:50: ten-minute intervals, two hours without updates.
    QList<UpdateRecord> list;
    // The two periods are added alternately, so the list is not in order of time and the chart has
    // to sort it out.
    for (int i = 0; i < 6; ++i) {
        list.append(sampleRecord(16, morning.addSecs(600LL * i)));
        list.append(sampleRecord(16, morning.addSecs(3 * 3600 + 600LL * i)));
    }
    const ChartSeries series = failuresOverTime(list);
    ASSERT_EQ(series.points.size(), 12);
    for (qsizetype i = 1; i < series.points.size(); ++i) {
        const bool joined = series.points[i].x - series.points[i - 1].x <= series.joinWithin;
        // Point 6 is the first one after the break. Neighbours ten minutes apart are joined, so
        // joinWithin must be at least 600 s and less than the 7800 s of the gap.
        EXPECT_EQ(joined, i != 6) << i;
    }
    // The gap keeps its length: from 08:50 to 11:00 is 130 minutes.
    EXPECT_DOUBLE_EQ(series.points[6].x - series.points[5].x, 130 * 60);
}

// Updates still running or interrupted have no result: no chart counts them as failed or timed.
TEST(RecordCharts, LeaveOutUpdatesWithoutAnEnd) {
    QList<UpdateRecord> list = {sampleRecord(16, morning), sampleRecord(17, morning.addSecs(60))};
    list.append(startedRecord(morning.addSecs(30)));
    list.append(startedRecord(morning.addSecs(90)));
    const ChartSeries failures = failuresOverTime(list);
    // Two updates ended OK and two have no end. Counting the latter as failed would move the
    // marker to 0.5.
    EXPECT_EQ(failures.marker, 0.0);
    for (const ChartPoint& p : failures.points) {
        EXPECT_EQ(p.y, 0.0);
    }
    EXPECT_EQ(timeAgainstLimit(list).points.size(), 2);
}

TEST(RecordsReport, RefusedWhenTheFileCannotBeWritten) {
    QString error;
    // The folder does not exist, so the file cannot be opened. The caller must get both false and
    // a message to show.
    EXPECT_FALSE(writeRecordsReport(QStringLiteral("/nonexistent-folder/report.html"),
                                    lineRecords(3), nextDay, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Every control character comes out as a visible escape; everything else as it is.
TEST(RecordSafeText, ControlCharactersBecomeVisible) {
    // Newline, carriage return, tab and escape have short forms with a letter; the other control
    // characters become \x and two hex digits, as \x07 does. The last case holds the characters
    // next to the ranges: space, ~ and U+00A0 are printable and must not change.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("line-2 (bay 4)"), QStringLiteral("line-2 (bay 4)")},
        {QStringLiteral("x\x1b]0;title\x07"), QStringLiteral("x\\e]0;title\\x07")},
        {QStringLiteral("a\nforged row\r\tend"), QStringLiteral("a\\nforged row\\r\\tend")},
        {QString(QChar(0)) + QStringLiteral("\x7f"), QStringLiteral("\\x00\\x7f")},
        // C1: a terminal may take U+009B for the escape sequence introducer.
        {QStringLiteral("a\u009b2Jb\u0085\u009f"), QStringLiteral("a\\x9b2Jb\\x85\\x9f")},
        // Neighbours of the ranges stay.
        {QStringLiteral(" ~\u00a0J\u00f6rg \u65e5\u672c"),
         QStringLiteral(" ~\u00a0J\u00f6rg \u65e5\u672c")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visibleText(c.text), c.shown) << qPrintable(c.shown);
    }
}

// A spreadsheet never takes a text cell for a formula; quoting still holds.
TEST(RecordSafeText, CsvCellsNeverStartAFormula) {
    // An apostrophe goes in front when the first character is =, +, -, @, a tab or a carriage
    // return. Quoting comes after that, so the apostrophe ends up inside the quotes. A tab alone
    // needs no quotes but a carriage return does, and a=b stays as it is because just the first
    // character counts.
    const struct {
        QString text;
        QString field;
    } cases[] = {
        {QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
         QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"")},
        {QStringLiteral("+1"), QStringLiteral("'+1")},
        {QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
        {QStringLiteral("\r=1"), QStringLiteral("\"'\r=1\"")},
        {QStringLiteral("line-2, bay \"4\""), QStringLiteral("\"line-2, bay \"\"4\"\"\"")},
        {QStringLiteral("a=b"), QStringLiteral("a=b")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csvCell(c.text), c.field) << qPrintable(c.field);
    }
    // Numbers have a function of their own because a leading minus is legitimate there; an
    // apostrophe would turn the value into text.
    EXPECT_EQ(csvNumber(-1), QStringLiteral("-1"));
    EXPECT_EQ(csvNumber(123456789012.0), QStringLiteral("123456789012"));
    EXPECT_EQ(csvNumber(0.125), QStringLiteral("0.125"));
}

TEST(RecordsCsv, TextCellsDefusedNumbersKept) {
    UpdateRecord r = sampleRecord(16, morning);
    r.station = QStringLiteral("=cmd|' /C calc'!A0");
    // The same characters as the exit code below. As text they get an apostrophe, as a number they
    // do not, so the column's type decides and not what the cell looks like.
    r.operatorName = QStringLiteral("-1");
    r.port = QStringLiteral("@COM3");
    r.exitCode = -1;
    const QList<QStringList> rows = parseCsv(recordsCsv({r}, nextDay));
    ASSERT_EQ(rows.size(), 2);
    const auto cell = [&](const char* column) {
        // An unknown column gives index -1, for which value returns an empty string, so a renamed
        // column fails the comparison instead of reading out of range.
        return rows[1].value(rows[0].indexOf(QLatin1String(column)));
    };
    EXPECT_EQ(cell("station"), QStringLiteral("'=cmd|' /C calc'!A0"));
    EXPECT_EQ(cell("operator"), QStringLiteral("'-1"));
    EXPECT_EQ(cell("port"), QStringLiteral("'@COM3"));
    EXPECT_EQ(cell("exit_code"), QStringLiteral("-1"));
    EXPECT_EQ(cell("started"), QStringLiteral("2026-12-17T08:00:00.000Z"));
}

// Names that would drive a terminal or forge a row reach the summary and the page as visible
// escapes; a long name is cut on the page with the whole of it in its title.
TEST(RecordSummary, NamesCannotDriveTheTerminalOrForgeRows) {
    QList<UpdateRecord> list = {sampleRecord(16, morning), sampleRecord(17, morning.addSecs(60)),
                                startedRecord(morning.addSecs(120))};
    // The hostile names are spread over station, firmware, operator and port because these reach
    // the text in different places: the group tables, and the list of interrupted updates for the
    // record that has no end.
    list[0].station = QStringLiteral("x\x1b]0;owned\x07");
    // Printed as it is, the line break would start a line that looks like a table row for a
    // station line-9 with 99 updates.
    list[1].station = QStringLiteral("a\n  line-9  99  99  0");
    list[1].firmwareFile = QStringLiteral("fw\u009b2J.hex");
    list[2].operatorName = QStringLiteral("night\rshift");
    list[2].port = QStringLiteral("COM3\x1b[2K");

    const QString text = recordSummaryText(list, nextDay);
    for (const QChar c : text) {
        // Newline is the one control character allowed, as it ends the report's own lines. The
        // other conditions shut out 0x00 to 0x1f, 0x7f and 0x80 to 0x9f.
        EXPECT_TRUE(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7f &&
                                   (c.unicode() < 0x80 || c.unicode() > 0x9f)))
            << "control character " << int(c.unicode()) << " in\n"
            << qPrintable(text);
    }
    EXPECT_TRUE(text.contains(QStringLiteral("x\\e]0;owned\\x07"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("a\\n  line-9  99  99  0"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("fw\\x9b2J.hex"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("night\\rshift"))) << qPrintable(text);
    // The forged name may appear after an escaped \n, but never at the start of a line.
    EXPECT_FALSE(text.contains(QStringLiteral("\n  line-9"))) << qPrintable(text);

    const QString longName = QStringLiteral("station-") + QString(300, QLatin1Char('w'));
    list[0].station = longName + QStringLiteral("\x1b[31m");
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("report.html"));
    QString error;
    ASSERT_TRUE(writeRecordsReport(file, list, nextDay, &error)) << qPrintable(error);
    const QString html = QString::fromStdString(readFile(file.toStdString()));
    EXPECT_FALSE(html.contains(QChar(0x1b)));
    EXPECT_FALSE(html.contains(QChar(0x9b)));
    const QString shown = longName + QStringLiteral("\\e[31m");
    // The name stands in full both in the title and in the element, so it is shortened by how the
    // page displays it and not by dropping characters. Both places need the escapes.
    EXPECT_TRUE(
        html.contains(QStringLiteral("<div class=\"cut\" title=\"%1\">%1</div>").arg(shown)));
    EXPECT_TRUE(html.contains(QStringLiteral("title=\"COM3\\e[2K\"")));
}

// What became of each update: OK and failed updates make the figures; an update started and
// never ended is interrupted once the longest update time has passed, running before that.
TEST(RecordSummary, InterruptedAndRunningUpdatesStandApart) {
    QList<UpdateRecord> list = {sampleRecord(16, morning), sampleRecord(18, morning.addSecs(60)),
                                sampleRecord(3, morning.addSecs(120))};
    list[2].result = QStringLiteral("Device not found");
    // 09:00, an hour after the first record. A time of its own is needed here, because with
    // nextDay both open updates would count as interrupted.
    const QDateTime now = morning.addSecs(3600);
    // One second beyond the longest update time, the first whole second at which the update must
    // count as interrupted.
    UpdateRecord interrupted = startedRecord(now.addSecs(-LongestUpdateSeconds - 1));
    interrupted.port = QStringLiteral("COM35");
    interrupted.station = QStringLiteral("line-2");
    list.append(interrupted);
    UpdateRecord running = startedRecord(now.addSecs(-60));
    running.port = QStringLiteral("COM36");
    list.append(running);

    const QJsonObject json = recordsJson(list, now);
    const QJsonObject summary = json.value(QStringLiteral("summary")).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("updates")).toInt(), 5);
    EXPECT_EQ(summary.value(QStringLiteral("ok")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("interrupted")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("running")).toInt(), 1);
    // Of the three ended updates one failed; the times are those of the two OK ones.
    EXPECT_DOUBLE_EQ(summary.value(QStringLiteral("failure_rate")).toDouble(), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(summary.value(QStringLiteral("median_seconds")).toDouble(), 17);
    EXPECT_DOUBLE_EQ(summary.value(QStringLiteral("slowest_of_limit")).toDouble(), 18.0 / 15.0);
    EXPECT_EQ(summary.value(QStringLiteral("results")).toObject(),
              (QJsonObject{{QStringLiteral("OK"), 2}, {QStringLiteral("Device not found"), 1}}));
    const QJsonArray stations = summary.value(QStringLiteral("by_station")).toArray();
    ASSERT_EQ(stations.size(), 2);
    EXPECT_EQ(stations[1].toObject().value(QStringLiteral("interrupted")).toInt(), 1);
    // The one update of line-2 never ended, so there is nothing to divide by and the rate is null
    // rather than 0.
    EXPECT_TRUE(stations[1].toObject().value(QStringLiteral("failure_rate")).isNull());
    QStringList statuses;
    for (const QJsonValue& row : json.value(QStringLiteral("records")).toArray()) {
        statuses.append(row.toObject().value(QStringLiteral("status")).toString());
    }
    // The rows keep the order of the list, so the statuses can be compared as one sequence.
    EXPECT_EQ(statuses, (QStringList{"ok", "ok", "failed", "interrupted", "running"}));

    const QList<QStringList> rows = parseCsv(recordsCsv(list, now));
    ASSERT_EQ(rows.size(), 6);
    const qsizetype status = rows[0].indexOf(QStringLiteral("status"));
    // The status is the first column after the stored fields. Row 0 is the header, so record 3,
    // the interrupted one, is in row 4.
    EXPECT_EQ(status, recordFieldNames().size());
    EXPECT_EQ(rows[4].value(status), QStringLiteral("interrupted"));
    EXPECT_EQ(rows[5].value(status), QStringLiteral("running"));

    // The terminal lists each with its port, bridge and start.
    const QString text = recordSummaryText(list, now);
    EXPECT_TRUE(text.contains(QStringLiteral("OK 2, failed 1, failure rate 33.3 %\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Interrupted 1, running 1")));
    // With such updates in the selection, the group tables count them in columns of their own.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(
        "\nBy station +updates +OK +failed +interrupted +running +failure rate [^\n]*\n"
        "  line-1 +4 +2 +1 +0 +1 +33.3 % +17.0 s [^\n]*\n[^\n]*\n"
        "  line-2 +1 +0 +0 +1 +0 +- +- +-\n"))))
        << qPrintable(text);
    // The operator is a column of its own but is empty for this record, so just spaces stand
    // between line-2 and COM35.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(
        "\nInterrupted: [^\n]*\n  started +station +operator +port +bridge +firmware\n"
        "  2026-12-17 08:44 UTC +line-2 +COM35 +10c4:ea60 serial 0001 at 1-1.4 "
        "+device-2.4.hex\n"))))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("\nRunning: [^\n]*\n[^\n]*\n  2026-12-17 08:59 UTC +line-1 +COM36 "))))
        << qPrintable(text);

    // The page has a table for each, and neither counts in the charts.
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("report.html"));
    QString error;
    ASSERT_TRUE(writeRecordsReport(file, list, now, &error)) << qPrintable(error);
    const QString html = QString::fromStdString(readFile(file.toStdString()));
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"interrupted\">1<")));
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"running\">1<")));
    for (const char* id : {"<table id=\"interrupted\">", "<table id=\"running\">"}) {
        const qsizetype at = html.indexOf(QLatin1String(id));
        // The position is used to cut out the table, so the test stops here if the table is
        // missing.
        ASSERT_GE(at, 0) << id;
        const QString table = html.mid(at, html.indexOf(QStringLiteral("</table>"), at) - at);
        EXPECT_TRUE(table.contains(QStringLiteral(">10c4:ea60 serial 0001 at 1-1.4<"))) << id;
        // One row for the header and one for the update: each table holds its own kind and not the
        // other's.
        EXPECT_EQ(table.count(QStringLiteral("<tr>")), 2) << id;
    }
}

}  // namespace
