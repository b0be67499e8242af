#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where a chart's axis gets its ticks and labels: as many as fit without touching, at steps a
// person reads at a glance (1, 2, 5 times a power of ten for numbers; whole minutes, hours, days
// or weeks for times). No drawing here: the chart places what it gets.

namespace charttext {
// The report's tick labels: 12 px sans-serif. A character is taken as 0.62 em wide, more than
// any digit, colon, dash or space of the common sans-serif faces, so that a label is never
// wider than measured.
inline constexpr double fontPx = 12;
inline constexpr double charPx = 0.62 * fontPx;
inline constexpr double lineHeightPx = 15;
// Least room between two neighbouring labels.
inline constexpr double gapPx = fontPx;
}  // namespace charttext

// Width of one line of label text as the charts measure it.
double labelWidth(const QString& line);

struct Tick {
    double value = 0;
    QStringList lines;  // the label, top line first
};

// Which way the labels of an axis stand: side by side below a horizontal axis (their widths
// count) or stacked beside a vertical one (their lines count).
enum class AxisDirection { Horizontal, Vertical };

// What an axis counts and so how its labels read: whole numbers ("1", "6"), decimals with as
// many places as the step needs ("0.5", "1.0"), shares as percentages ("5 %").
enum class NumberStyle { Whole, Decimal, Percent };

// Whether every neighbouring pair of labels keeps charttext::gapPx apart on an axis of `length`
// pixels from `low` to `high`.
bool labelsApart(const QList<Tick>& ticks, double low, double high, double length,
                 AxisDirection direction);

// Ticks at the multiples of a step within low..high: the smallest 1-2-5 step (whole for Whole)
// whose labels stay apart. Empty when high is not above low.
QList<Tick> numberTicks(double low, double high, double length, AxisDirection direction,
                        NumberStyle style);

// Ticks of a horizontal time axis from `low` to `high` (seconds since 1970, UTC): the smallest
// step of whole minutes, hours, days or weeks whose labels stay apart. Below a day a label is
// the time ("06:30") with the date below it at the first tick and wherever the date changes;
// from a day on it is the date ("2026-12-14"). Empty when high is not above low.
QList<Tick> timeTicks(double low, double high, double length);
