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

static_assert(chartPoints <= TDatenRheie::MaxPoints);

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
        if ((last - intervalStart(first, candidate)) / candidate < chartPoints) {
            interval = candidate;
            break;
        }
    }
    while ((last - intervalStart(first, interval)) / interval >= chartPoints) {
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
    double highest = overall.value_or(0);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double share = double(it.value().second) / double(it.value().first);
        series.points.append({double(it.key() * interval) / double(unit), share});
        highest = std::max(highest, share);
    }

    series.maximum = ceilingOf(highest, {0.05, 0.1, 0.2, 0.25, 0.5, 1});
    series.marker = overall.value_or(0);
    series.title =
        QStringLiteral("Share of the updates started in each %1 that failed (blue: %2 overall)")
            .arg(intervalText(interval),
                 overall ? QString::number(*overall, 'f', 3) : QStringLiteral("-"));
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

    const qsizetype group = std::max<qsizetype>(1, (timed.size() + chartPoints - 1) / chartPoints);
    double highest = 1;
    for (qsizetype start = 0; start < timed.size(); start += group) {
        double slowest = 0;
        for (qsizetype i = start; i < std::min(start + group, timed.size()); ++i) {
            slowest = std::max(slowest, timed[i]->seconds / *timed[i]->limitSeconds);
        }
        series.points.append({double(start + 1), slowest});
        highest = std::max(highest, slowest);
    }

    // Above the limit, so that the marker never lies on the frame.
    series.maximum = ceilingOf(highest + 0.01, {1.25, 1.5, 2, 2.5, 3, 4, 5, 10});
    series.marker = 1;
    series.title = group == 1
                       ? QStringLiteral(
                             "Time of each OK update as a multiple of its line-rate limit (blue: "
                             "the limit)")
                       : QStringLiteral(
                             "Time of the OK updates as a multiple of their line-rate limit, the "
                             "slowest of each %1 (blue: the limit)")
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
