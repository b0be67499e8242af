/*
 * Turns update records into the points, axis bounds, marker and texts of two charts. Each function
 * works in passes: pick the records that count, settle an interval or a group size that keeps the
 * chart within chartPoints, then reduce each interval or group to one point. The highest point
 * seen then sets the y axis, rounded up to a figure from a fixed list. The records may come in any
 * order, and a list without usable ones gives a series without points.
 */
#include "RecordCharts.h"

#include "RecordFigures.h"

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

// The latest round start at or before `seconds`: with 5 min, 3700 gives 3600. With a week the unit
// is a day, so 900000 gives 864000, the midnight before, not the start of a calendar week.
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

// The smallest of `steps` (and then their multiples by ten) that is at least `value`.
double ceilingOf(double value, std::initializer_list<double> steps) {
    // `steps` has to be ascending and positive, or the first hit is not the smallest and the
    // search may not end. With 1.25 to 10 as steps, 12 is above all of them, then 1.25 * 10 = 12.5
    // is taken.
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

// An ended update without a valid start has no place on a time axis.
bool timedEnd(const UpdateRecord& r) {
    return isEnded(r) && r.started.isValid();
}

// The shortest interval of the ladder (then whole weeks) that keeps first..last within
// chartPoints intervals.
qint64 intervalFor(qint64 first, qint64 last) {
    for (qint64 candidate : intervalLadder) {
        // The quotient is the index of the last record's interval, so below 25 means at most 25
        // points. For records from 12:00 to 13:00, 1 min gives index 60 and 5 min gives 12, so 5
        // min is taken.
        if ((last - intervalStart(first, candidate)) / candidate < chartPoints) {
            return candidate;
        }
    }
    qint64 interval = week;
    while ((last - intervalStart(first, interval)) / interval >= chartPoints) {
        interval += week;
    }
    return interval;
}

}  // namespace

ChartSeries failuresOverTime(const QList<UpdateRecord>& records) {
    ChartSeries series;
    series.timeAxis = true;
    series.yStyle = NumberStyle::Percent;
    series.valueText = QStringLiteral("failed");
    std::optional<double> overall;
    qint64 first = 0;
    qint64 last = 0;
    int timed = 0;
    int failed = 0;
    for (const UpdateRecord& r : records) {
        if (!timedEnd(r)) {
            continue;
        }
        const qint64 t = r.started.toSecsSinceEpoch();
        // The first counted record sets both ends; the initial 0 would otherwise pull `first` back
        // to 1970.
        first = timed == 0 ? t : std::min(first, t);
        last = timed == 0 ? t : std::max(last, t);
        ++timed;
        failed += isOk(r) ? 0 : 1;
    }
    if (timed > 0) {
        overall = double(failed) / double(timed);
    }
    // Without timed records both ends are 0 and a minute comes out; no point is made from it.
    const qint64 interval = intervalFor(first, last);
    const qint64 origin = intervalStart(first, interval);

    // Per interval: updates, failed.
    QMap<qint64, std::pair<int, int>> counts;
    for (const UpdateRecord& r : records) {
        if (timedEnd(r)) {
            auto& count = counts[(r.started.toSecsSinceEpoch() - origin) / interval];
            ++count.first;
            count.second += isOk(r) ? 0 : 1;
        }
    }
    double highest = overall.value_or(0);
    // The map holds only intervals with an update, so the division below never meets a zero, and
    // it is sorted by key, so the points run from left to right.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const auto [updates, failures] = it.value();
        const double share = double(failures) / double(updates);
        const qint64 start = origin + it.key() * interval;
        series.points.append({double(start) + double(interval) / 2, share,
                              QStringLiteral("%1, %2: %3 of %4 failed")
                                  .arg(utcMinuteText(QDateTime::fromSecsSinceEpoch(start, Qt::UTC)),
                                       intervalText(interval), QString::number(failures),
                                       QString::number(updates))});
        highest = std::max(highest, share);
    }
    if (!counts.isEmpty()) {
        series.xMinimum = double(origin);
        series.xMaximum = double(origin + (counts.lastKey() + 1) * interval);
    }
    // Neighbouring intervals are joined; one without updates between them breaks the line.
    series.joinWithin = 1.5 * double(interval);

    // The steps end at 1 because a share cannot exceed it: a highest share of 0.12 gives an axis
    // up to 0.2.
    series.maximum = ceilingOf(highest, {0.05, 0.1, 0.2, 0.25, 0.5, 1});
    series.marker = overall;
    series.title =
        overall ? QStringLiteral(
                      "Share of the updates started in each %1 that failed (dashed: %2 overall)")
                      .arg(intervalText(interval), percentText(overall))
                : QStringLiteral("Share of the updates that failed, by when they started");
    series.axisText =
        timed == 0 ? QStringLiteral("no updates")
                   : QStringLiteral("when the updates started (UTC); no line where none started");
    return series;
}

ChartSeries timeAgainstLimit(const QList<UpdateRecord>& records) {
    ChartSeries series;
    series.yStyle = NumberStyle::Decimal;
    series.valueText = QStringLiteral("time \u00f7 limit");
    // Pointers into `records`, used only during this call. A valid start is not required here,
    // since x is a number and not a time.
    QList<const UpdateRecord*> timed;
    for (const UpdateRecord& r : records) {
        if (isOk(r) && r.limitSeconds && *r.limitSeconds > 0) {
            timed.append(&r);
        }
    }
    std::stable_sort(timed.begin(), timed.end(), [](const UpdateRecord* a, const UpdateRecord* b) {
        return a->started < b->started;
    });

    // Rounded up so that the points stay within chartPoints: 60 updates give (60 + 24) / 25 = 3 a
    // group, so 20 points. The lower bound of 1 makes an empty list take the title for single
    // updates.
    const qsizetype group = std::max<qsizetype>(1, (timed.size() + chartPoints - 1) / chartPoints);
    // Starts at the limit itself, so the axis reaches the marker even when every update was
    // faster.
    double highest = 1;
    for (qsizetype start = 0; start < timed.size(); start += group) {
        const qsizetype end = std::min(start + group, timed.size());
        double slowest = 0;
        for (qsizetype i = start; i < end; ++i) {
            slowest = std::max(slowest, timed[i]->seconds / *timed[i]->limitSeconds);
        }
        const QString ratio = QString::number(slowest, 'f', 2);
        series.points.append(
            {double(start + 1), slowest,
             group == 1
                 ? QStringLiteral("update %1, %2: %3 \u00d7 the limit")
                       .arg(QString::number(start + 1), utcMinuteText(timed[start]->started), ratio)
                 : QStringLiteral("updates %1 to %2: the slowest %3 \u00d7 the limit")
                       .arg(QString::number(start + 1), QString::number(end), ratio)});
        highest = std::max(highest, slowest);
    }
    if (!timed.isEmpty()) {
        // Half an update's room beyond the first and the last, so that no mark sits on the frame.
        series.xMinimum = 0.5;
        series.xMaximum = double(timed.size()) + 0.5;
    }

    // Above the limit, so that the marker never lies on the frame.
    series.maximum = ceilingOf(highest + 0.01, {1.25, 1.5, 2, 2.5, 3, 4, 5, 10});
    series.marker = 1;
    series.title = group == 1
                       ? QStringLiteral(
                             "Time of each OK update as a multiple of its line-rate limit "
                             "(dashed: the limit)")
                       : QStringLiteral(
                             "Time of the OK updates as a multiple of their line-rate limit, the "
                             "slowest of each %1 (dashed: the limit)")
                             .arg(group);
    series.axisText =
        timed.isEmpty()
            ? QStringLiteral("no OK update with a limit")
            : QStringLiteral("OK updates numbered in the order they started, the first at %1")
                  .arg(utcMinuteText(timed.first()->started));
    return series;
}
