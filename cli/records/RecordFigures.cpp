/*
 * Works out the report's figures from a list of update records and formats them as text.
 * recordFigures() gives each record a status as of `nowUtc`, groups the records by firmware and by
 * station, and has figuresOf() reduce the whole list and each group in the same way.
 * addFirstPass() then goes over the same judged records by device. Judged holds pointers into the
 * caller's list, so that list must not change during the call. A quantile without data is unset,
 * and the text functions show an unset figure as a dash.
 */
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
                // Only OK updates are timed, so a quick failure does not pull the median down.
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
    // Running and interrupted updates are left out: 8 OK, 2 failed and 5 running give 2 / 10 =
    // 0.2.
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
                  // Ties are settled by the result's text, since the hash gives them in no fixed
                  // order.
                  return a.count != b.count ? a.count > b.count : a.result < b.result;
              });
    return figures;
}

void sortByStart(QList<UpdateRecord>& records) {
    std::stable_sort(
        records.begin(), records.end(),
        [](const UpdateRecord& a, const UpdateRecord& b) { return a.started < b.started; });
}

void judge(YieldFigures& group, bool ok) {
    ++group.devices;
    if (ok) {
        ++group.firstPass;
    }
}

void setYield(YieldFigures& group) {
    if (group.devices > 0) {
        group.yield = double(group.firstPass) / double(group.devices);
    }
}

// The first-pass figures (RecordFigures.h says how a device is judged), from each device's
// updates in the order they started.
void addFirstPass(RecordFigures& figures, const QList<Judged>& all) {
    // Each device with a key ends up in one of three ways: counted in devicesBefore, counted in
    // devicesUndecided, or judged. withoutIdentity counts records, as those cannot be told apart
    // by device.
    QMap<QString, QList<Judged>> devices;
    for (const Judged& judged : all) {
        const QString key = deviceKey(*judged.record);
        if (key.isEmpty()) {
            ++figures.withoutIdentity;
        } else {
            devices[key].append(judged);
        }
    }
    QMap<QString, YieldFigures> stations;
    // Keyed by station and slot, so that slots of the same name at two stations stay apart.
    QMap<std::pair<QString, QString>, YieldFigures> slotGroups;
    // Creates the group on first use; null for a record without a slot, which then counts for the
    // total and its station only.
    const auto slotOf = [&](const UpdateRecord& r) -> YieldFigures* {
        return r.slot.isEmpty() ? nullptr : &slotGroups[{r.station, r.slot}];
    };
    for (QList<Judged>& updates : devices) {
        std::stable_sort(updates.begin(), updates.end(), [](const Judged& a, const Judged& b) {
            return a.record->started < b.record->started;
        });
        for (qsizetype i = 0; i < updates.size(); ++i) {
            // Recorded attempts 1, 2, 3 make two retries. They are counted at the station that ran
            // the repeat, and before the exits below, so a device that is not judged still adds
            // its retries.
            const UpdateRecord& r = *updates[i].record;
            // Without a recorded attempt (a flash without a target's history), the device's
            // earliest update in the list is taken for its first.
            if (r.attempt ? *r.attempt > 1 : i > 0) {
                ++figures.firstPass.retries;
                ++stations[r.station].retries;
                if (YieldFigures* slot = slotOf(r)) {
                    ++slot->retries;
                }
            }
        }
        const UpdateRecord& earliest = *updates.first().record;
        // A list that begins at a device's attempt 2 does not hold its first pass, so the device
        // is not judged by a later one.
        if (earliest.attempt && *earliest.attempt > 1) {
            ++figures.devicesBefore;
            continue;
        }
        // An interrupted or running update decides nothing and is passed over: a device with an
        // interrupted update, then an OK one, is judged by the OK one.
        const auto first = std::find_if(updates.cbegin(), updates.cend(), [](const Judged& judged) {
            return judged.status == RecordStatus::Ok || judged.status == RecordStatus::Failed;
        });
        if (first == updates.cend()) {
            ++figures.devicesUndecided;
            continue;
        }
        const bool ok = first->status == RecordStatus::Ok;
        const UpdateRecord& r = *first->record;
        figures.judgedFirstPass.insert(r.id, ok);
        judge(figures.firstPass, ok);
        // The device counts where the deciding update ran, even if earlier ones ran elsewhere.
        judge(stations[r.station], ok);
        if (YieldFigures* slot = slotOf(r)) {
            judge(*slot, ok);
        }
    }
    setYield(figures.firstPass);
    // A station with retries but no judged device is listed too, with 0 devices; yieldText() shows
    // it as a dash.
    for (auto it = stations.begin(); it != stations.end(); ++it) {
        it->station = it.key();
        setYield(*it);
        figures.firstPassByStation.append(*it);
    }
    for (auto it = slotGroups.begin(); it != slotGroups.end(); ++it) {
        it->station = it.key().first;
        it->slot = it.key().second;
        setYield(*it);
        figures.firstPassBySlot.append(*it);
    }
}

}  // namespace

// Goes by the stored state alone: a record still marked as started is not ended, however old it
// is.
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

// Interpolates between the two nearest ranks; `p` has to lie in 0..1. For 10, 20, 30, 40 and p =
// 0.95 the rank is 2.85, so the result is 30 + 0.85 * 10 = 38.5. `values` is a copy, so sorting
// leaves the caller's order alone.
std::optional<double> quantile(QList<double> values, double p) {
    if (values.isEmpty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const auto below = qsizetype(std::floor(rank));
    // The last value has none above it; the bound keeps a single value, or p = 1, inside the list.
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
        // Name and hash together: two builds under one file name form two groups.
        firmware[{r.firmwareFile, r.firmwareFileSha256}].append(judged);
        stations[r.station].append(judged);
        if (judged.status == RecordStatus::Interrupted) {
            figures.interrupted.append(r);
        } else if (judged.status == RecordStatus::Running) {
            figures.running.append(r);
        }
        if (r.started.isValid()) {
            // Both ends start out invalid, so the first valid start sets them.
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
    // max_element() of an empty list is its end, which must not be read.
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
    addFirstPass(figures, all);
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
    // Calls the overload for a BridgeIdentity, not itself.
    return bridgeText(BridgeIdentity{record.usbVendorId, record.usbProductId, record.usbSerial,
                                     record.usbLocation});
}

QString yieldText(const YieldFigures& figures) {
    if (figures.devices == 0) {
        return QStringLiteral("-");
    }
    // 9 of 10 reads as "90.0 % (9 of 10 devices)". The percent sign put in first is followed by a
    // space, so the later arg() calls do not take it for a placeholder.
    return QStringLiteral("%1 (%2 of %3 %4)")
        .arg(percentText(figures.yield))
        .arg(figures.firstPass)
        .arg(figures.devices)
        .arg(figures.devices == 1 ? QStringLiteral("device") : QStringLiteral("devices"));
}
