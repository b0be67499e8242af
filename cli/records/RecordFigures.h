#pragma once

#include "UpdateRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The figures of a list of update records that every form of the report shows. What became of
// each update is its RecordStatus: OK, failed, interrupted (started, and its end never recorded
// within the longest time an update takes) or still running. Rates and times count only the
// ended updates, and times only the OK ones, since a failed update ends early and would pull the
// figures down.

struct ResultCount {
    QString result;
    int count = 0;
};

struct GroupFigures {
    QString name;     // the firmware's file name or the station; empty for the whole list
    QString sha256;   // by firmware: the HEX file's SHA-256
    int updates = 0;  // every record, whatever became of it
    int ok = 0;
    int failed = 0;
    int interrupted = 0;
    int running = 0;
    std::optional<double> failureRate;  // failed / ended updates; unset without ended updates
    std::optional<double> medianSeconds;
    std::optional<double> p95Seconds;
    QList<ResultCount> results;  // of the ended updates, most frequent first, then by text
};

// First pass on a line. A device is the identity of the kit's bridge inside it
// (vendor:product:serial). A device's first attempt is judged by its first update in the list
// that ended: an update the operator stopped, or whose end was never recorded, says nothing of
// the device, and one still running has no result yet. A device whose earliest update in the
// list has an attempt above 1 had its first attempt before the list began and is not judged.
struct YieldFigures {
    QString station;              // by station and by slot; empty for the whole list
    QString slot;                 // by slot
    int devices = 0;              // devices judged here: their first attempt ended here
    int firstPass = 0;            // of those, the devices whose first attempt ended OK
    std::optional<double> yield;  // firstPass / devices; unset without devices
    int retries = 0;  // updates of devices after their first attempt (an attempt above 1)
};

struct RecordFigures {
    GroupFigures all;
    QDateTime firstStarted;  // invalid without records
    QDateTime lastStarted;
    // Time against the line-rate limit (seconds / limit) of the OK updates that have a limit.
    std::optional<double> medianOfLimit;
    std::optional<double> slowestOfLimit;
    QList<GroupFigures> byFirmware;  // by file name, then SHA-256
    QList<GroupFigures> byStation;   // by name
    // The updates whose end is not recorded, each list in the order they started.
    QList<UpdateRecord> interrupted;
    QList<UpdateRecord> running;

    YieldFigures firstPass;
    int devicesBefore = 0;     // devices whose first attempt started before the list's
    int devicesUndecided = 0;  // devices without an ended update in the list yet
    int withoutIdentity = 0;   // updates whose record keeps no device identity
    QList<YieldFigures> firstPassByStation;  // by name
    QList<YieldFigures> firstPassBySlot;     // by station, then slot; updates with a slot only
    // The update that judged each device's first attempt, by record id: whether it was OK.
    QHash<QString, bool> judgedFirstPass;
};

// `nowUtc` tells an interrupted update from a running one.
RecordFigures recordFigures(const QList<UpdateRecord>& records, const QDateTime& nowUtc);

// The p-quantile (0..1) by linear interpolation between the closest ranks, so that the median of
// an even count is the mean of the middle two. Unset for no values.
std::optional<double> quantile(QList<double> values, double p);

// Whether the update's end is recorded; and whether it ended "OK".
bool isEnded(const UpdateRecord& record);
bool isOk(const UpdateRecord& record);

// The status as the JSON and the CSV name it: "ok", "failed", "interrupted", "running".
QString statusName(RecordStatus status);

// How the report writes its figures: "2.4 %", "17.1 s", "-" for an unset value.
QString percentText(std::optional<double> fraction);
QString ratioText(std::optional<double> ratio);  // "1.16"
QString secondsText(std::optional<double> seconds);
QString utcMinuteText(const QDateTime& time);  // "2026-12-17 06:02 UTC"
// The firmware as a person tells it apart: the file name and the start of its SHA-256.
QString firmwareLabel(const GroupFigures& firmware);
// The USB bridge behind a record's port: "10c4:ea60 serial 0001 at 1-1.4", as far as known;
// empty when nothing is.
QString bridgeText(const UpdateRecord& record);
// "88.0 % (22 of 25 devices)", or "-" without devices.
QString yieldText(const YieldFigures& figures);
