#pragma once

#include "UpdateRecord.h"

#include <QImage>
#include <QList>
#include <QString>

class TNorvDiagram;

// The report's two charts as the kit's chart component draws them: one series and one marker
// line each. More updates than chartPoints are grouped.

// The component holds up to 100 points, but every point gets an axis label of at least four
// characters, and beyond about 25 points those labels run into each other at the report's width.
inline constexpr int chartPoints = 25;

struct ChartPoint {
    double x = 0;
    double y = 0;
};

struct ChartSeries {
    QString title;     // above the chart
    QString axisText;  // below it: what the points are
    QList<ChartPoint> points;
    double minimum = 0;
    double maximum = 1;
    int parts = 5;
    double marker = 0;  // the blue line, inside minimum..maximum
};

// Failed updates as a share (0..1) of the updates that started in each interval; intervals
// without updates are left out. The interval is the shortest of a fixed ladder (1 minute up to
// a week, then whole weeks) that keeps the points within chartPoints; x is the interval's start in
// minutes, hours or days from the first interval's start. Marker: the failure rate of the list.
ChartSeries failuresOverTime(const QList<UpdateRecord>& records);

// Each OK update's time as a multiple of its line-rate limit (the component's value labels have
// room for "0.00", not for percentages), in the order the updates started; x is the update's
// number. Beyond chartPoints, consecutive updates are grouped evenly and each group shows its
// slowest. Marker: the limit (1).
ChartSeries timeAgainstLimit(const QList<UpdateRecord>& records);

// Sets the diagram's range, texts, marker and points from the series.
void fillDiagram(TNorvDiagram& diagram, const ChartSeries& series);

// Logical size of a chart in the report; the picture has twice the pixels for sharp print.
inline constexpr int chartWidth = 920;
inline constexpr int chartHeight = 300;

// The chart drawn offscreen. Needs a QApplication (widgets).
QImage renderChart(const ChartSeries& series);
