/*
 * Builds a line chart as one string of SVG markup. svgChart opens the svg element, has a Canvas
 * made for the series produce the parts as fragments, and joins them in painting order. The Canvas
 * keeps no state between calls; ticks, marker, line and marks share the same two mappings from
 * values to pixels, so they agree with each other. A series without points still gets its frame,
 * value axis and axis text, with a notice in the middle of the plot.
 */
#include "SvgChart.h"

#include <algorithm>
#include <cmath>

namespace {

const QString seriesColour = QStringLiteral("#1f5fa8");
const QString markerColour = QStringLiteral("#c0392b");
const QString gridColour = QStringLiteral("#e3e7eb");
const QString frameColour = QStringLiteral("#c8d0d8");
const QString labelColour = QStringLiteral("#56606b");

// Large enough to see and to point at, even for a chart of one point.
constexpr double markRadius = 4;
// From a tick's place to its label's first baseline (x) or to the label's end (y).
constexpr double xLabelDrop = 20;
constexpr double yLabelGap = 8;
// From a label's vertical middle to its baseline.
constexpr double baselineShift = 0.35 * charttext::fontPx;

// QString::number ignores the locale, so the decimal mark is a point, as SVG needs.
QString px(double value) {
    return QString::number(value, 'f', 1);
}

// Escapes angle brackets, ampersands and double quotes, so the result fits element content and
// double-quoted attributes alike. A text must pass through here only once, or its ampersands would
// be escaped twice.
QString text(const QString& plain) {
    return plain.toHtmlEscaped();
}

class Canvas {
public:
    // The series must have xMinimum and xMaximum apart and minimum below maximum: the mappings
    // divide by these spans, and std::clamp needs ordered bounds.
    explicit Canvas(const ChartSeries& series) : Series(series) {}

    // With the default plot area and a range of 0 to 1, x = 0.25 lands at 64 + 0.25 * 808 = 266.
    // Unlike yOf, this does not clamp, so an x outside the range lands outside the plot.
    double xOf(double x) const {
        return Plot.left + (x - Series.xMinimum) / (Series.xMaximum - Series.xMinimum) *
                               (Plot.right - Plot.left);
    }
    // SVG's y grows downwards, hence the subtraction from the bottom: over 0 to 1, y = 0.25 lands
    // at 238 - 0.25 * 224 = 182. A value out of range is drawn on the nearest edge.
    double yOf(double y) const {
        const double clamped = std::clamp(y, Series.minimum, Series.maximum);
        return Plot.bottom - (clamped - Series.minimum) / (Series.maximum - Series.minimum) *
                                 (Plot.bottom - Plot.top);
    }

    QString frame() const {
        return QStringLiteral(
                   "<rect class=\"plot\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                   "fill=\"white\" stroke=\"%5\"/>\n")
            .arg(px(Plot.left), px(Plot.top), px(Plot.right - Plot.left),
                 px(Plot.bottom - Plot.top), frameColour);
    }

    QString valueAxis() const {
        QString out = QStringLiteral("<g class=\"y-ticks\" text-anchor=\"end\" fill=\"%1\">\n")
                          .arg(labelColour);
        for (const Tick& t : numberTicks(Series.minimum, Series.maximum, Plot.bottom - Plot.top,
                                         AxisDirection::Vertical, Series.yStyle)) {
            const double y = yOf(t.value);
            // The strings go to one arg() call, which fills all places in one pass; a percent sign
            // followed by a digit in a label is then not taken for a place.
            out += QStringLiteral(
                       "<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\"/>"
                       "<text class=\"tick\" x=\"%5\" y=\"%6\">%7</text>\n")
                       .arg(px(Plot.left), px(y), px(Plot.right), gridColour,
                            px(Plot.left - yLabelGap), px(y + baselineShift),
                            text(t.lines.join(QLatin1Char(' '))));
        }
        out += QStringLiteral("</g>\n");
        const double middle = (Plot.top + Plot.bottom) / 2;
        out += QStringLiteral(
                   "<text class=\"axis\" x=\"16\" y=\"%1\" text-anchor=\"middle\" fill=\"%2\" "
                   "transform=\"rotate(-90 16 %1)\">%3</text>\n")
                   .arg(px(middle), labelColour, text(Series.valueText));
        return out;
    }

    QString xAxis() const {
        QString out;
        if (!Series.points.isEmpty()) {
            const double length = Plot.right - Plot.left;
            const QList<Tick> ticks = Series.timeAxis
                                          ? timeTicks(Series.xMinimum, Series.xMaximum, length)
                                          : numberTicks(Series.xMinimum, Series.xMaximum, length,
                                                        AxisDirection::Horizontal, Series.xStyle);
            out += QStringLiteral("<g class=\"x-ticks\" text-anchor=\"middle\" fill=\"%1\">\n")
                       .arg(labelColour);
            for (const Tick& t : ticks) {
                const double x = xOf(t.value);
                out += QStringLiteral(
                           "<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\"/>"
                           "<text class=\"tick\" x=\"%1\" y=\"%5\">")
                           .arg(px(x), px(Plot.top), px(Plot.bottom + 4), gridColour,
                                px(Plot.bottom + xLabelDrop));
                // Each tspan sets x again, or the next line would start where the last one ended;
                // dy counts from the previous line, so the same step serves every line after the
                // first.
                for (qsizetype i = 0; i < t.lines.size(); ++i) {
                    out +=
                        QStringLiteral("<tspan x=\"%1\" dy=\"%2\">%3</tspan>")
                            .arg(px(x), i == 0 ? QStringLiteral("0") : px(charttext::lineHeightPx),
                                 text(t.lines[i]));
                }
                out += QStringLiteral("</text>\n");
            }
            out += QStringLiteral("</g>\n");
        }
        out += QStringLiteral(
                   "<text class=\"axis\" x=\"%1\" y=\"%2\" text-anchor=\"middle\" "
                   "fill=\"%3\">%4</text>\n")
                   .arg(px((Plot.left + Plot.right) / 2), px(chartHeight - 8.0), labelColour,
                        text(Series.axisText));
        return out;
    }

    QString marker() const {
        // Checked here because yOf would clamp a level out of range and draw it on the edge as if
        // it belonged there.
        if (!Series.marker || *Series.marker < Series.minimum || *Series.marker > Series.maximum) {
            return {};
        }
        return QStringLiteral(
                   "<line class=\"marker\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" "
                   "stroke=\"%4\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n")
            .arg(px(Plot.left), px(yOf(*Series.marker)), px(Plot.right), markerColour);
    }

    // The points joined where they are close enough, then a mark on each.
    QString line() const {
        QString out;
        QStringList run;
        // A run of one point gets no polyline; its mark from the second loop still shows it.
        const auto endRun = [&]() {
            if (run.size() > 1) {
                out += QStringLiteral(
                           "<polyline class=\"series\" fill=\"none\" stroke=\"%1\" "
                           "stroke-width=\"2\" stroke-linejoin=\"round\" points=\"%2\"/>\n")
                           .arg(seriesColour, run.join(QLatin1Char(' ')));
            }
            run.clear();
        };
        for (qsizetype i = 0; i < Series.points.size(); ++i) {
            const ChartPoint& p = Series.points[i];
            // With joinWithin 10 and points at 0, 5 and 20, the first two form a polyline and the
            // third stands alone. A distance of exactly joinWithin still joins.
            if (i > 0 && p.x - Series.points[i - 1].x > Series.joinWithin) {
                endRun();
            }
            run.append(px(xOf(p.x)) + QLatin1Char(',') + px(yOf(p.y)));
        }
        endRun();
        for (const ChartPoint& p : Series.points) {
            out += QStringLiteral(
                       "<circle class=\"mark\" cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\" "
                       "stroke=\"white\"><title>%5</title></circle>\n")
                       .arg(px(xOf(p.x)), px(yOf(p.y)), px(markRadius), seriesColour, text(p.note));
        }
        return out;
    }

    QString nothingShown() const {
        if (!Series.points.isEmpty()) {
            return {};
        }
        return QStringLiteral(
                   "<text class=\"empty\" x=\"%1\" y=\"%2\" text-anchor=\"middle\" "
                   "fill=\"%3\">nothing to show</text>\n")
            .arg(px((Plot.left + Plot.right) / 2), px((Plot.top + Plot.bottom) / 2), labelColour);
    }

private:
    // Held by reference: the series must outlive the Canvas, as it does within svgChart.
    const ChartSeries& Series;
    PlotArea Plot;
};

}  // namespace

QString svgChart(const ChartSeries& series, const QString& id) {
    const Canvas canvas(series);
    QString svg = QStringLiteral(
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"%1\" "
                      "width=\"%2\" height=\"%3\" viewBox=\"0 0 %2 %3\" role=\"img\" "
                      "aria-label=\"%4\" font-family=\"Liberation Sans, Arial, Helvetica, "
                      "sans-serif\" font-size=\"%5\">\n")
                      .arg(text(id), QString::number(chartWidth), QString::number(chartHeight),
                           text(series.title), QString::number(charttext::fontPx));
    // Later elements cover earlier ones in SVG. The frame's rectangle is filled white, so it has
    // to come first, and the marker goes under the series.
    svg += canvas.frame();
    svg += canvas.valueAxis();
    svg += canvas.xAxis();
    svg += canvas.marker();
    svg += canvas.line();
    svg += canvas.nothingShown();
    return svg + QStringLiteral("</svg>\n");
}
