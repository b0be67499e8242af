#include "RecordCharts.h"

#include "Datenrheie.h"
#include "Norvdiagram.h"
#include "RecordFigures.h"

#include <QFont>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 minute = 60;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;
constexpr qint64 week = 7 * day;
constexpr int maxPoints = TDatenRheie::MaxPoints;

// Intervals a person reads at a glance; each below a day divides a day, so intervals start on
// the clock's round figures.
constexpr qint64 intervalLadder[] = {minute, 5 * minute, 10 * minute, 15 * minute, 30 * minute,
                                     hour,   2 * hour,   3 * hour,    6 * hour,    12 * hour,
                                     day,    2 * day,    week};

qint64 intervalStart(qint64 seconds, qint64 interval) {
    // Intervals of a day or more start at midnight UTC, so that weeks start on the first day.
    const qint64 unit = std::min(interval, day);
    return seconds / unit * unit;
}

QString intervalText(qint64 interval) {
    if (interval < hour) {
        return QStringLiteral("%1 min").arg(interval / minute);
    }
    if (interval < day) {
        return QStringLiteral("%1 h").arg(interval / hour);
    }
    return interval == day ? QStringLiteral("day") : QStringLiteral("%1 days").arg(interval / day);
}

// The smallest of `steps` (and then their doublings) that is at least `value`.
double ceilingOf(double value, std::initializer_list<double> steps) {
    double factor = 1;
    for (;;) {
        for (double step : steps) {
            if (step * factor >= value) {
                return step * factor;
            }
        }
        factor *= 10;
    }
}

}  // namespace

ChartSeries failuresOverTime(const QList<UpdateRecord>& records) {
    ChartSeries series;
    std::optional<double> overall;
    qint64 first = 0;
    qint64 last = 0;
    int timed = 0;
    int failed = 0;
    for (const UpdateRecord& r : records) {
        if (!r.started.isValid()) {
            continue;
        }
        const qint64 t = r.started.toSecsSinceEpoch();
        first = timed == 0 ? t : std::min(first, t);
        last = timed == 0 ? t : std::max(last, t);
        ++timed;
        failed += isOk(r) ? 0 : 1;
    }
    if (timed > 0) {
        overall = double(failed) / double(timed);
    }

    qint64 interval = intervalLadder[std::size(intervalLadder) - 1];
    for (qint64 candidate : intervalLadder) {
        if ((last - intervalStart(first, candidate)) / candidate < maxPoints) {
            interval = candidate;
            break;
        }
    }
    while ((last - intervalStart(first, interval)) / interval >= maxPoints) {
        interval += week;
    }
    const qint64 origin = intervalStart(first, interval);
    const qint64 unit = interval < hour ? minute : interval < day ? hour : day;

    // Per interval: updates, failed.
    QMap<qint64, std::pair<int, int>> counts;
    for (const UpdateRecord& r : records) {
        if (r.started.isValid()) {
            auto& count = counts[(r.started.toSecsSinceEpoch() - origin) / interval];
            ++count.first;
            count.second += isOk(r) ? 0 : 1;
        }
    }
    double highest = overall.value_or(0) * 100.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double share = 100.0 * it.value().second / it.value().first;
        series.points.append({double(it.key() * interval) / double(unit), share});
        highest = std::max(highest, share);
    }

    series.maximum = ceilingOf(highest, {5, 10, 20, 25, 50, 100});
    series.marker = overall.value_or(0) * 100.0;
    series.title =
        QStringLiteral("Failed updates, % of those started in each %1 (blue: %2 overall)")
            .arg(intervalText(interval), percentText(overall));
    const QString unitName = unit == minute ? QStringLiteral("minutes")
                             : unit == hour ? QStringLiteral("hours")
                                            : QStringLiteral("days");
    series.axisText =
        timed == 0
            ? QStringLiteral("no updates")
            : QStringLiteral("%1 from %2 (intervals without updates left out)")
                  .arg(unitName, utcMinuteText(QDateTime::fromSecsSinceEpoch(origin, Qt::UTC)));
    return series;
}

ChartSeries timeAgainstLimit(const QList<UpdateRecord>& records) {
    ChartSeries series;
    QList<const UpdateRecord*> timed;
    for (const UpdateRecord& r : records) {
        if (isOk(r) && r.limitSeconds && *r.limitSeconds > 0) {
            timed.append(&r);
        }
    }
    std::stable_sort(timed.begin(), timed.end(), [](const UpdateRecord* a, const UpdateRecord* b) {
        return a->started < b->started;
    });

    const qsizetype group = std::max<qsizetype>(1, (timed.size() + maxPoints - 1) / maxPoints);
    double highest = 100.0;
    for (qsizetype start = 0; start < timed.size(); start += group) {
        double slowest = 0;
        for (qsizetype i = start; i < std::min(start + group, timed.size()); ++i) {
            slowest = std::max(slowest, 100.0 * timed[i]->seconds / *timed[i]->limitSeconds);
        }
        series.points.append({double(start + 1), slowest});
        highest = std::max(highest, slowest);
    }

    // Above the limit, so that the marker never lies on the frame.
    series.maximum = ceilingOf(highest + 1, {125, 150, 200, 250, 300, 400, 500, 1000});
    series.marker = 100;
    series.title =
        group == 1
            ? QStringLiteral("Time of each OK update, % of its line-rate limit (blue: the limit)")
            : QStringLiteral(
                  "Slowest OK update of each %1, % of its line-rate limit (blue: the "
                  "limit)")
                  .arg(group);
    series.axisText =
        timed.isEmpty()
            ? QStringLiteral("no OK update with a limit")
            : QStringLiteral("OK updates numbered in the order they started, the first at %1")
                  .arg(utcMinuteText(timed.first()->started));
    return series;
}

void fillDiagram(TNorvDiagram& diagram, const ChartSeries& series) {
    diagram.SetKopfText(series.title);
    diagram.SetXAxisText(series.axisText);
    // The marker is kept only inside the range, so the range comes first.
    diagram.SetYAxisMinimum(float(series.minimum));
    diagram.SetYAxisMaximum(float(series.maximum));
    diagram.SetYAxisParts(series.parts);
    diagram.SetYAxisHelpLines(1);
    diagram.SetYSpecialLevel(float(series.marker));
    diagram.YSpecialLevelOn = true;
    diagram.clearRheie();
    for (const ChartPoint& p : series.points) {
        diagram.addPoint(float(p.x), float(p.y));
    }
}

QImage renderChart(const ChartSeries& series) {
    TNorvDiagram diagram;
    // The titles are measured with the font they are set with.
    diagram.setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    diagram.resize(chartWidth, chartHeight);
    fillDiagram(diagram, series);
    constexpr int scale = 2;
    QImage image(chartWidth * scale, chartHeight * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    diagram.render(&image);
    return image;
}
