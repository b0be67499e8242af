// The report's charts: the ticks and labels of their axes, and the SVG drawn of a series.

#include "ChartTicks.h"
#include "RecordCharts.h"
#include "RecordSamples.h"
#include "SvgChart.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Labels of a horizontal axis as boxes, measured here independently of the code under test:
// every character as wide as the charts assume, each label centred on its tick.
void expectApart(const QList<Tick>& ticks, double low, double high, double length,
                 const std::string& what) {
    // Compares neighbours only, so the ticks must come in ascending order. With no tick or a
    // single one the loop does not run and nothing is checked; a caller that needs ticks has to
    // assert that itself.
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        const auto halfWidth = [](const Tick& t) {
            // The longest line sets the width of a label: 06:00 above 2026-12-14 counts as 10
            // characters, not 5.
            qsizetype longest = 0;
            for (const QString& line : t.lines) {
                longest = std::max(longest, line.size());
            }
            return double(longest) * charttext::charPx / 2;
        };
        // Maps a value to its distance in pixels from the low end of the axis. An axis whose low
        // equals its high would divide by zero here.
        const auto place = [&](const Tick& t) { return (t.value - low) / (high - low) * length; };
        const double rightOfFirst = place(ticks[i - 1]) + halfWidth(ticks[i - 1]);
        const double leftOfSecond = place(ticks[i]) - halfWidth(ticks[i]);
        // The small allowance keeps two labels that stand exactly the required gap apart from
        // failing on floating-point rounding.
        EXPECT_GE(leftOfSecond - rightOfFirst, charttext::gapPx - 1e-9)
            << what << ": " << qPrintable(ticks[i - 1].lines.join('/')) << " and "
            << qPrintable(ticks[i].lines.join('/'));
    }
}

// Whether the ticks are evenly spaced at a 1-2-5 step.
bool niceSteps(const QList<Tick>& ticks, double scale) {
    // One tick has no step to judge and none has nothing to judge, so both pass. This also keeps
    // the access to the second tick in range.
    if (ticks.size() < 2) {
        return true;
    }
    // The scale brings shares to per cent: ticks 0.05 apart at scale 100 are judged as a step of
    // 5.
    const double step = (ticks[1].value - ticks[0].value) * scale;
    // Divides the step by its power of ten, leaving its leading figure: 200 / 100 gives 2, and 0.2
    // / 0.1 gives 2 as well. The tiny addition keeps a step that rounding left just under a power
    // of ten from falling to the power below and giving nearly 10. A zero or negative step yields
    // NaN, which fails every comparison below, so ticks out of order are not nice either.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    bool even = true;
    // The first gap is the reference, so the comparison begins with the second one.
    for (qsizetype i = 2; i < ticks.size(); ++i) {
        even = even && std::abs((ticks[i].value - ticks[i - 1].value) * scale - step) < 1e-9;
    }
    return even && (std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                    std::abs(mantissa - 5) < 1e-9);
}

// Joins the lines of a label with a slash, so that the expected lists can write a time with its
// date below as one string, such as 06:00/2026-12-14.
QStringList labelsOf(const QList<Tick>& ticks) {
    QStringList labels;
    for (const Tick& t : ticks) {
        labels.append(t.lines.join(QLatin1Char('/')));
    }
    return labels;
}

struct NumberCase {
    const char* name;
    // The range is in the axis's own values: counts run from half a unit below the first to half a
    // unit above the last, as in 0.5 to 25.5, and shares are fractions, so 0.25 is labelled 25 %.
    double low;
    double high;
    // In pixels, the unit expectApart measures labels in.
    double length;
    AxisDirection direction;
    NumberStyle style;
    QStringList labels;  // the exact labels expected
};

class ChartNumberAxis : public testing::TestWithParam<NumberCase> {};

// The exact labels are compared first; the checks after them state the rules those labels follow,
// so a changed expectation in the table still has to be evenly spaced, inside the range and free
// of crowding.
TEST_P(ChartNumberAxis, NiceStepsThatFit) {
    const NumberCase& c = GetParam();
    const QList<Tick> ticks = numberTicks(c.low, c.high, c.length, c.direction, c.style);
    EXPECT_EQ(labelsOf(ticks), c.labels);
    EXPECT_TRUE(niceSteps(ticks, c.style == NumberStyle::Percent ? 100 : 1));
    // No tick may lie beyond the axis. On the range 0 to 1.25 with steps of 0.2 the last is 1.2,
    // because 1.4 would fall outside.
    for (const Tick& t : ticks) {
        EXPECT_GE(t.value, c.low - 1e-9);
        EXPECT_LE(t.value, c.high + 1e-9);
    }
    EXPECT_TRUE(labelsApart(ticks, c.low, c.high, c.length, c.direction));
    // expectApart measures the widths of labels, which says nothing about labels stacked on a
    // vertical axis; those rely on labelsApart alone.
    if (c.direction == AxisDirection::Horizontal) {
        expectApart(ticks, c.low, c.high, c.length, c.name);
    }
}

// For the 200 px axis from 0.5 to 25.5: each update gets 8 px, so a step of 5 puts 40 px between
// the centres of neighbouring labels.
const QStringList oneToTwentyFive = {"5", "10", "15", "20", "25"};

INSTANTIATE_TEST_SUITE_P(
    Records, ChartNumberAxis,
    testing::Values(
        // Updates counted: whole numbers, never "01.0", and none for half an update.
        NumberCase{
            "OneUpdate", 0.5, 1.5, 808, AxisDirection::Horizontal, NumberStyle::Whole, {"1"}},
        NumberCase{"ThreeUpdates",
                   0.5,
                   3.5,
                   808,
                   AxisDirection::Horizontal,
                   NumberStyle::Whole,
                   {"1", "2", "3"}},
        NumberCase{"TwentyFiveUpdatesNarrow", 0.5, 25.5, 200, AxisDirection::Horizontal,
                   NumberStyle::Whole, oneToTwentyFive},
        NumberCase{"ThousandFiveHundredUpdates",
                   0.5,
                   1500.5,
                   808,
                   AxisDirection::Horizontal,
                   NumberStyle::Whole,
                   {"100", "200", "300", "400", "500", "600", "700", "800", "900", "1000", "1100",
                    "1200", "1300", "1400", "1500"}},
        // A ratio: as many places as the step needs, the same on every label.
        NumberCase{"RatioUpTo1.25",
                   0,
                   1.25,
                   224,
                   AxisDirection::Vertical,
                   NumberStyle::Decimal,
                   {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0", "1.2"}},
        NumberCase{"RatioShortAxis",
                   0,
                   2.5,
                   60,
                   AxisDirection::Vertical,
                   NumberStyle::Decimal,
                   {"0", "2"}},
        NumberCase{"Share",
                   0,
                   0.25,
                   224,
                   AxisDirection::Vertical,
                   NumberStyle::Percent,
                   {"0 %", "5 %", "10 %", "15 %", "20 %", "25 %"}},
        NumberCase{"SmallShare",
                   0,
                   0.05,
                   224,
                   AxisDirection::Vertical,
                   NumberStyle::Percent,
                   {"0 %", "1 %", "2 %", "3 %", "4 %", "5 %"}},
        NumberCase{"NoRange", 1, 1, 808, AxisDirection::Horizontal, NumberStyle::Whole, {}}),
    [](const testing::TestParamInfo<NumberCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // RatioUpTo1.25 is registered as RatioUpTo1_25.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// However long the range and however short the axis, the labels keep apart and the counts stay
// whole.
TEST(RecordChartTicks, LabelsNeverTouch) {
    for (const double length : {120.0, 400.0, 808.0}) {
        for (const double high : {1.5, 2.5, 7.5, 25.5, 99.5, 640.5, 1500.5, 123456.5}) {
            const QList<Tick> ticks =
                numberTicks(0.5, high, length, AxisDirection::Horizontal, NumberStyle::Whole);
            const std::string what = std::to_string(high) + " on " + std::to_string(length);
            // An empty list would pass both expectApart and the loop below without checking
            // anything.
            ASSERT_FALSE(ticks.isEmpty()) << what;
            expectApart(ticks, 0.5, high, length, what);
            for (const Tick& t : ticks) {
                // Refuses zero, leading zeros, signs and decimal places in one pattern.
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]*$"))
                                .match(t.lines.join(QString()))
                                .hasMatch())
                    << what << ": " << qPrintable(t.lines.join('/'));
            }
        }
        // Three minutes past the hour, so on the longer spans the first round time lies inside the
        // axis and not at its start.
        const qint64 start =
            QDateTime(QDate(2026, 12, 14), QTime(6, 3), Qt::UTC).toSecsSinceEpoch();
        // From one minute to 800 days. The LL suffixes give every element the same type, which a
        // braced list in a range-based for needs in order to compile.
        for (const qint64 span : {60LL, 600LL, 3600LL, 4 * 3600LL, 30 * 3600LL, 7 * 86400LL,
                                  45 * 86400LL, 800 * 86400LL}) {
            const QList<Tick> ticks = timeTicks(double(start), double(start + span), length);
            const std::string what = std::to_string(span) + " s on " + std::to_string(length);
            expectApart(ticks, double(start), double(start + span), length, what);
            // The code's own check has to agree with the independent measurement just made on the
            // same ticks.
            EXPECT_TRUE(labelsApart(ticks, double(start), double(start + span), length,
                                    AxisDirection::Horizontal));
        }
    }
}

struct TimeCase {
    const char* name;
    QDateTime from;
    qint64 span;  // seconds
    QStringList labels;
};

class ChartTimeAxis : public testing::TestWithParam<TimeCase> {};

// Ticks fall on whole minutes, hours or days and stand evenly in time; the date stands below
// the time where it changes.
TEST_P(ChartTimeAxis, RoundTimesEvenlySpaced) {
    const TimeCase& c = GetParam();
    // Seconds since the epoch are whole numbers far below the limit up to which a double is exact,
    // so the differences between ticks can be compared closely.
    const double low = double(c.from.toSecsSinceEpoch());
    const double high = low + double(c.span);
    const QList<Tick> ticks = timeTicks(low, high, 808);
    EXPECT_EQ(labelsOf(ticks), c.labels);
    // Every later gap must equal the first. The times are in UTC, so a step of days is not shifted
    // by a change to summer time.
    for (qsizetype i = 2; i < ticks.size(); ++i) {
        EXPECT_DOUBLE_EQ(ticks[i].value - ticks[i - 1].value, ticks[1].value - ticks[0].value);
    }
    expectApart(ticks, low, high, 808, c.name);
}

const QDateTime sixOClock(QDate(2026, 12, 14), QTime(6, 0), Qt::UTC);

// The first label is the first round time inside the range, not the start itself. FourHours runs
// from 06:10 to 10:10, so its half-hour ticks go from 06:30 to 10:00. TenDays starts at 06:00,
// after that day's midnight, so it begins on the 15th and ends on the 23rd, since the 25th is past
// the end. ThreeMonths ends at 06:00 on 2027-03-15, so that Monday's midnight still fits as the
// last fortnightly tick.
INSTANTIATE_TEST_SUITE_P(
    Records, ChartTimeAxis,
    testing::Values(TimeCase{"OneMinute", sixOClock, 60, {"06:00/2026-12-14", "06:01"}},
                    TimeCase{"FourHours",
                             sixOClock.addSecs(10 * 60),
                             4 * 3600,
                             {"06:30/2026-12-14", "07:00", "07:30", "08:00", "08:30", "09:00",
                              "09:30", "10:00"}},
                    TimeCase{"OverMidnight",
                             sixOClock.addSecs(14 * 3600),
                             12 * 3600,
                             {"20:00/2026-12-14", "22:00", "00:00/2026-12-15", "02:00", "04:00",
                              "06:00", "08:00"}},
                    TimeCase{
                        "TenDays",
                        sixOClock,
                        10 * 86400,
                        {"2026-12-15", "2026-12-17", "2026-12-19", "2026-12-21", "2026-12-23"}},
                    // Weeks start on Mondays: 2026-12-14 is one.
                    TimeCase{"ThreeMonths",
                             sixOClock,
                             91 * 86400,
                             {"2026-12-21", "2027-01-04", "2027-01-18", "2027-02-01", "2027-02-15",
                              "2027-03-01", "2027-03-15"}}),
    [](const testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

// The x of each mark in the drawing, in order.
QList<double> markPlaces(const QString& svg) {
    QList<double> places;
    // Matches the text of the SVG, so the class must come directly before cx, as written here; a
    // mark written in another way would be missing from the result, and the size checks in the
    // tests would fail.
    static const QRegularExpression mark(QStringLiteral("<circle class=\"mark\" cx=\"([0-9.]+)\""));
    for (auto it = mark.globalMatch(svg); it.hasNext();) {
        places.append(it.next().captured(1).toDouble());
    }
    return places;
}

QStringList xLabels(const QString& svg) {
    // Cuts out the group of the horizontal axis up to its first closing tag, which keeps the
    // labels of the other axis out. The group must hold no nested group, or the cut would end too
    // early.
    const qsizetype from = svg.indexOf(QStringLiteral("<g class=\"x-ticks\""));
    const QString group = svg.mid(from, svg.indexOf(QStringLiteral("</g>"), from) - from);
    QStringList labels;
    // Only the first line of a label has a dy of 0, so a date below a time is left out: 06:00
    // above 2026-12-14 is returned as 06:00.
    static const QRegularExpression first(QStringLiteral("<tspan x=\"[0-9.]+\" dy=\"0\">([^<]*)<"));
    for (auto it = first.globalMatch(group); it.hasNext();) {
        labels.append(it.next().captured(1));
    }
    return labels;
}

// The failure chart's marks stand where their times put them: a pause of hours keeps its
// width, and the line breaks there.
TEST(RecordSvgChart, TimeAxisFollowsTime) {
    const QDateTime start(QDate(2026, 12, 14), QTime(6, 0), Qt::UTC);
    QList<UpdateRecord> list;
    // Two runs of six updates, 06:00 to 06:50 and 09:00 to 09:50, are appended in turn, so the
    // list is not in order of time, while the marks are expected to be.
    for (int i = 0; i < 6; ++i) {
        list.append(sampleRecord(16, start.addSecs(600LL * i)));
        list.append(sampleRecord(16, start.addSecs(3 * 3600 + 600LL * i)));
    }
    list[3].result = QStringLiteral("Device not found");
    const ChartSeries series = failuresOverTime(list);
    const QString svg = svgChart(series, QStringLiteral("chart"));
    const QList<double> x = markPlaces(svg);
    // Has to stop the test on a wrong count, because the lines below index up to the twelfth mark.
    ASSERT_EQ(x.size(), 12);
    // Ten minutes between neighbours; 130 minutes across the pause.
    const double tenMinutes = x[1] - x[0];
    EXPECT_GT(tenMinutes, 10);
    // From 06:50 to 09:00 is 130 minutes, 13 times the distance of ten minutes; the second run
    // then covers 50 minutes, 5 times. The tolerance leaves room for rounding in the written
    // coordinates.
    EXPECT_NEAR((x[6] - x[5]) / tenMinutes, 13, 0.05);
    EXPECT_NEAR((x[11] - x[6]) / tenMinutes, 5, 0.05);
    // One line for each run; a single one would be drawn across the pause.
    EXPECT_EQ(svg.count(QStringLiteral("<polyline class=\"series\"")), 2);
    EXPECT_EQ(xLabels(svg).first(), QStringLiteral("06:00"));
    EXPECT_EQ(svg.count(QStringLiteral("class=\"marker\"")), 1);
}

// A single update is a mark one can see, with its axis labelled by whole numbers and times.
TEST(RecordSvgChart, OneUpdateIsAVisibleMark) {
    const QList<UpdateRecord> one = {
        sampleRecord(16, QDateTime(QDate(2026, 12, 14), QTime(6, 3), Qt::UTC))};
    for (const ChartSeries& series : {failuresOverTime(one), timeAgainstLimit(one)}) {
        const QString svg = svgChart(series, QStringLiteral("chart"));
        // Stops here on an empty list, since first() below needs an element.
        ASSERT_EQ(markPlaces(svg).size(), 1) << qPrintable(series.title);
        EXPECT_TRUE(svg.contains(QStringLiteral(" r=\"4.0\""))) << qPrintable(series.title);
        // A line needs two points, so the mark alone has to show the update.
        EXPECT_FALSE(svg.contains(QStringLiteral("<polyline"))) << qPrintable(series.title);
        // The mark lies inside the plot, away from its edges.
        const PlotArea plot;
        // A margin of 10 px is more than the mark's radius of 4, so the whole circle stays clear
        // of the edge.
        EXPECT_GT(markPlaces(svg).first(), plot.left + 10);
        EXPECT_LT(markPlaces(svg).first(), plot.right - 10);
    }
    EXPECT_EQ(xLabels(svgChart(timeAgainstLimit(one), QStringLiteral("c"))), QStringList{"1"});
    // A single update spans no time at all, yet the axis is expected to reach at least the next
    // minute and so carries two labels.
    EXPECT_EQ(xLabels(svgChart(failuresOverTime(one), QStringLiteral("c"))),
              (QStringList{"06:03", "06:04"}));
}

TEST(RecordSvgChart, UpdateNumbersAreWholeLabels) {
    for (const int count : {25, 1500}) {
        const QStringList labels =
            xLabels(svgChart(timeAgainstLimit(lineRecords(count)), QStringLiteral("c")));
        // Too few labels stop the test, as the loop below would accept an empty list.
        ASSERT_GE(labels.size(), 4) << count;
        for (const QString& label : labels) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(label).hasMatch())
                << count << ": " << qPrintable(label);
        }
    }
}

// A chart without points is still a complete SVG with its id, by which the browser test finds it,
// and carries a notice in place of marks and horizontal ticks.
TEST(RecordSvgChart, EmptySeriesSaysSo) {
    const QString svg = svgChart(failuresOverTime({}), QStringLiteral("chart-failures"));
    EXPECT_TRUE(svg.startsWith(QStringLiteral("<svg ")));
    EXPECT_TRUE(svg.contains(QStringLiteral("id=\"chart-failures\"")));
    // The angle brackets make this match the whole text of an element, not a part of a longer one.
    EXPECT_TRUE(svg.contains(QStringLiteral(">nothing to show<")));
    EXPECT_TRUE(svg.contains(QStringLiteral(">no updates<")));
    EXPECT_TRUE(markPlaces(svg).isEmpty());
    EXPECT_FALSE(svg.contains(QStringLiteral("class=\"x-ticks\"")));
}

}  // namespace
