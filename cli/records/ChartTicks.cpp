#include "ChartTicks.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr qint64 minute = 60;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;
constexpr qint64 week = 7 * day;
// 1970-01-01 was a Thursday: weeks start four days later, on a Monday.
constexpr qint64 firstMonday = 4 * day;

// Steps of a time axis below a week; each below a day divides a day, so that ticks fall on the
// clock's round figures. Beyond them come weeks, doubling.
constexpr qint64 timeSteps[] = {minute,      2 * minute, 5 * minute, 10 * minute, 15 * minute,
                                30 * minute, hour,       2 * hour,   3 * hour,    6 * hour,
                                12 * hour,   day,        2 * day,    week};

// Ticks at the steps `stepAt(0)`, `stepAt(1)`, ... (growing): the first whose labels stay apart.
// When every step with ticks crowds them, one tick stands alone.
QList<Tick> firstThatFits(double low, double high, double length, AxisDirection direction,
                          const std::function<double(int)>& stepAt,
                          const std::function<QList<Tick>(double)>& ticksOf) {
    if (!(high > low) || !(length > 0)) {
        return {};
    }
    // Labels need at least the gap between their places: more ticks than that never fit.
    const double most = length / charttext::gapPx + 1;
    QList<Tick> crowded;
    for (int i = 0;; ++i) {
        const double step = stepAt(i);
        if ((high - low) / step > most) {
            continue;
        }
        QList<Tick> ticks = ticksOf(step);
        if (ticks.size() == 1 ||
            (ticks.size() > 1 && labelsApart(ticks, low, high, length, direction))) {
            return ticks;
        }
        if (!ticks.isEmpty()) {
            crowded = ticks;
        }
        if (step > high - low) {
            return crowded.isEmpty() ? QList<Tick>{} : QList<Tick>{crowded.first()};
        }
    }
}

int decimalsOf(double step) {
    return std::max(0, -int(std::floor(std::log10(step) + 1e-9)));
}

QString numberText(double value, int decimals, NumberStyle style) {
    // No "-0" for a zero that arithmetic left slightly below it.
    const double shown = std::abs(value) < 1e-12 ? 0 : value;
    const QString number = QString::number(shown, 'f', decimals);
    return style == NumberStyle::Percent ? number + QStringLiteral(" %") : number;
}

}  // namespace

double labelWidth(const QString& line) {
    return double(line.size()) * charttext::charPx;
}

bool labelsApart(const QList<Tick>& ticks, double low, double high, double length,
                 AxisDirection direction) {
    const auto place = [&](const Tick& t) { return (t.value - low) / (high - low) * length; };
    const auto extent = [direction](const Tick& t) {
        if (direction == AxisDirection::Vertical) {
            return double(t.lines.size()) * charttext::lineHeightPx;
        }
        double widest = 0;
        for (const QString& line : t.lines) {
            widest = std::max(widest, labelWidth(line));
        }
        return widest;
    };
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        const double apart = std::abs(place(ticks[i]) - place(ticks[i - 1]));
        if (apart < (extent(ticks[i]) + extent(ticks[i - 1])) / 2 + charttext::gapPx) {
            return false;
        }
    }
    return true;
}

QList<Tick> numberTicks(double low, double high, double length, AxisDirection direction,
                        NumberStyle style) {
    // Percentages are chosen and written in percent, and placed as shares.
    const double scale = style == NumberStyle::Percent ? 100 : 1;
    // From steps far too fine for any axis upward: 1, 2, 5, 10, 20, ...
    const int finest = high > low ? int(std::floor(std::log10((high - low) * scale))) - 3 : 0;
    const auto stepAt = [&](int i) {
        constexpr double mantissas[] = {1, 2, 5};
        double step = mantissas[i % 3] * std::pow(10.0, finest + i / 3);
        if (style == NumberStyle::Whole) {
            step = std::max(step, 1.0);
        }
        return step / scale;
    };
    const auto ticksOf = [&](double step) {
        const int decimals = style == NumberStyle::Whole ? 0 : decimalsOf(step * scale);
        QList<Tick> ticks;
        const auto first = qint64(std::ceil(low / step - 1e-9));
        const auto last = qint64(std::floor(high / step + 1e-9));
        for (qint64 k = first; k <= last; ++k) {
            const double value = double(k) * step;
            ticks.append({value, {numberText(value * scale, decimals, style)}});
        }
        return ticks;
    };
    return firstThatFits(low, high, length, direction, stepAt, ticksOf);
}

QList<Tick> timeTicks(double low, double high, double length) {
    const auto stepAt = [](int i) {
        constexpr int ladder = int(std::size(timeSteps));
        return i < ladder ? double(timeSteps[i]) : double(week << std::min(i - ladder + 1, 40));
    };
    const auto ticksOf = [&](double stepSeconds) {
        const auto step = qint64(stepSeconds);
        const qint64 origin = step >= week ? firstMonday : 0;
        const auto firstK = qint64(std::ceil((low - double(origin)) / double(step)));
        QList<Tick> ticks;
        QDate previous;
        for (qint64 t = origin + firstK * step; double(t) <= high; t += step) {
            const QDateTime time = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
            Tick tick{double(t), {}};
            if (step >= day) {
                tick.lines = {time.toString(QStringLiteral("yyyy-MM-dd"))};
            } else {
                tick.lines = {time.toString(QStringLiteral("HH:mm"))};
                if (time.date() != previous) {
                    tick.lines.append(time.toString(QStringLiteral("yyyy-MM-dd")));
                }
            }
            previous = time.date();
            ticks.append(tick);
        }
        return ticks;
    };
    return firstThatFits(low, high, length, AxisDirection::Horizontal, stepAt, ticksOf);
}
