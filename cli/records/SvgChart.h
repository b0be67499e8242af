#pragma once

#include "ChartTicks.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>

// A line chart drawn as inline SVG: the report carries it in its page, with nothing loaded from
// outside. Its labels are text the browser lays out, placed by ChartTicks so that none touches
// another.

struct ChartPoint {
    double x = 0;
    double y = 0;
    QString note;  // shown when the pointer rests on the point
};

struct ChartSeries {
    QString title;             // what the chart shows; the report puts it above the chart
    QString axisText;          // below the x axis: what the points are, or why there are none
    QString valueText;         // beside the y axis
    QList<ChartPoint> points;  // in the order of x
    // x is a time (seconds since 1970, UTC) or a number of xStyle.
    bool timeAxis = false;
    NumberStyle xStyle = NumberStyle::Whole;
    double xMinimum = 0;
    double xMaximum = 1;
    NumberStyle yStyle = NumberStyle::Decimal;
    double minimum = 0;
    double maximum = 1;
    std::optional<double> marker;  // a dashed level across the chart, inside minimum..maximum
    // Neighbouring points further apart than this are not joined: what lies between them has no
    // value, and the line shows that as a gap.
    double joinWithin = std::numeric_limits<double>::infinity();
};

// Size of a chart in the page's pixels; the page scales it down in a narrower window.
inline constexpr int chartWidth = 920;
inline constexpr int chartHeight = 300;

// The plot area inside the chart: room on the left for the value labels and the value text,
// below for two lines of x labels and the axis text, on the right for half a date label.
struct PlotArea {
    double left = 64;
    double top = 14;
    double right = chartWidth - 48;
    double bottom = chartHeight - 62;
};

// The chart as an <svg> element with the given id.
QString svgChart(const ChartSeries& series, const QString& id);
