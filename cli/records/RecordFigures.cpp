#include "RecordFigures.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

// How much of a SHA-256 tells firmware files of one name apart in a table.
constexpr int shortShaLength = 8;

GroupFigures figuresOf(const QList<const UpdateRecord*>& records) {
    GroupFigures figures;
    QList<double> times;
    QHash<QString, int> results;
    for (const UpdateRecord* r : records) {
        ++figures.updates;
        if (isOk(*r)) {
            ++figures.ok;
            times.append(r->seconds);
        } else {
            ++figures.failed;
        }
        ++results[r->result];
    }
    if (figures.updates > 0) {
        figures.failureRate = double(figures.failed) / double(figures.updates);
    }
    figures.medianSeconds = quantile(times, 0.5);
    figures.p95Seconds = quantile(times, 0.95);
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        figures.results.append({it.key(), it.value()});
    }
    std::sort(figures.results.begin(), figures.results.end(),
              [](const ResultCount& a, const ResultCount& b) {
                  return a.count != b.count ? a.count > b.count : a.result < b.result;
              });
    return figures;
}

}  // namespace

bool isOk(const UpdateRecord& record) {
    return record.result == QLatin1String("OK");
}

std::optional<double> quantile(QList<double> values, double p) {
    if (values.isEmpty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const auto below = qsizetype(std::floor(rank));
    const qsizetype above = std::min(below + 1, values.size() - 1);
    const double share = rank - double(below);
    return values[below] + share * (values[above] - values[below]);
}

RecordFigures recordFigures(const QList<UpdateRecord>& records) {
    RecordFigures figures;
    QList<const UpdateRecord*> all;
    QMap<std::pair<QString, QString>, QList<const UpdateRecord*>> firmware;
    QMap<QString, QList<const UpdateRecord*>> stations;
    QList<double> ofLimit;
    for (const UpdateRecord& r : records) {
        all.append(&r);
        firmware[{r.firmwareFile, r.firmwareFileSha256}].append(&r);
        stations[r.station].append(&r);
        if (r.started.isValid()) {
            if (!figures.firstStarted.isValid() || r.started < figures.firstStarted) {
                figures.firstStarted = r.started;
            }
            if (!figures.lastStarted.isValid() || r.started > figures.lastStarted) {
                figures.lastStarted = r.started;
            }
        }
        if (isOk(r) && r.limitSeconds && *r.limitSeconds > 0) {
            ofLimit.append(r.seconds / *r.limitSeconds);
        }
    }
    figures.all = figuresOf(all);
    figures.medianOfLimit = quantile(ofLimit, 0.5);
    if (!ofLimit.isEmpty()) {
        figures.slowestOfLimit = *std::max_element(ofLimit.cbegin(), ofLimit.cend());
    }
    for (auto it = firmware.cbegin(); it != firmware.cend(); ++it) {
        GroupFigures group = figuresOf(it.value());
        group.name = it.key().first;
        group.sha256 = it.key().second;
        figures.byFirmware.append(group);
    }
    for (auto it = stations.cbegin(); it != stations.cend(); ++it) {
        GroupFigures group = figuresOf(it.value());
        group.name = it.key();
        figures.byStation.append(group);
    }
    return figures;
}

QString percentText(std::optional<double> fraction) {
    return fraction ? QStringLiteral("%1 %").arg(*fraction * 100.0, 0, 'f', 1)
                    : QStringLiteral("-");
}

QString ratioText(std::optional<double> ratio) {
    return ratio ? QString::number(*ratio, 'f', 2) : QStringLiteral("-");
}

QString secondsText(std::optional<double> seconds) {
    return seconds ? QStringLiteral("%1 s").arg(*seconds, 0, 'f', 1) : QStringLiteral("-");
}

QString utcMinuteText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" UTC");
}

QString firmwareLabel(const GroupFigures& firmware) {
    const QString name = firmware.name.isEmpty() ? QStringLiteral("(no name)") : firmware.name;
    if (firmware.sha256.isEmpty()) {
        return name;
    }
    return QStringLiteral("%1 (%2)").arg(name, firmware.sha256.left(shortShaLength));
}
