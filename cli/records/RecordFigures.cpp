#include "RecordFigures.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "BridgeIdentity.h"

namespace {

// How much of a SHA-256 tells firmware files of one name apart in a table.
constexpr int shortShaLength = 8;

struct Judged {
    const UpdateRecord* record;
    RecordStatus status;
};

GroupFigures figuresOf(const QList<Judged>& records) {
    GroupFigures figures;
    QList<double> times;
    QHash<QString, int> results;
    for (const auto& [r, status] : records) {
        ++figures.updates;
        switch (status) {
            case RecordStatus::Ok:
                ++figures.ok;
                times.append(r->seconds);
                break;
            case RecordStatus::Failed:
                ++figures.failed;
                break;
            case RecordStatus::Interrupted:
                ++figures.interrupted;
                continue;
            case RecordStatus::Running:
                ++figures.running;
                continue;
        }
        ++results[r->result];
    }
    if (const int ended = figures.ok + figures.failed; ended > 0) {
        figures.failureRate = double(figures.failed) / double(ended);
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

void sortByStart(QList<UpdateRecord>& records) {
    std::stable_sort(
        records.begin(), records.end(),
        [](const UpdateRecord& a, const UpdateRecord& b) { return a.started < b.started; });
}

}  // namespace

bool isEnded(const UpdateRecord& record) {
    return record.state != RecordStarted;
}

bool isOk(const UpdateRecord& record) {
    return isEnded(record) && record.result == QLatin1String("OK");
}

QString statusName(RecordStatus status) {
    switch (status) {
        case RecordStatus::Ok:
            return QStringLiteral("ok");
        case RecordStatus::Failed:
            return QStringLiteral("failed");
        case RecordStatus::Interrupted:
            return QStringLiteral("interrupted");
        case RecordStatus::Running:
            return QStringLiteral("running");
    }
    return {};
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

RecordFigures recordFigures(const QList<UpdateRecord>& records, const QDateTime& nowUtc) {
    RecordFigures figures;
    QList<Judged> all;
    QMap<std::pair<QString, QString>, QList<Judged>> firmware;
    QMap<QString, QList<Judged>> stations;
    QList<double> ofLimit;
    for (const UpdateRecord& r : records) {
        const Judged judged{&r, recordStatus(r, nowUtc)};
        all.append(judged);
        firmware[{r.firmwareFile, r.firmwareFileSha256}].append(judged);
        stations[r.station].append(judged);
        if (judged.status == RecordStatus::Interrupted) {
            figures.interrupted.append(r);
        } else if (judged.status == RecordStatus::Running) {
            figures.running.append(r);
        }
        if (r.started.isValid()) {
            if (!figures.firstStarted.isValid() || r.started < figures.firstStarted) {
                figures.firstStarted = r.started;
            }
            if (!figures.lastStarted.isValid() || r.started > figures.lastStarted) {
                figures.lastStarted = r.started;
            }
        }
        if (judged.status == RecordStatus::Ok && r.limitSeconds && *r.limitSeconds > 0) {
            ofLimit.append(r.seconds / *r.limitSeconds);
        }
    }
    sortByStart(figures.interrupted);
    sortByStart(figures.running);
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

QString bridgeText(const UpdateRecord& record) {
    return bridgeText(BridgeIdentity{record.usbVendorId, record.usbProductId, record.usbSerial,
                                     record.usbLocation});
}
