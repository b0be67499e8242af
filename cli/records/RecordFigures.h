#pragma once

#include "UpdateRecord.h"

#include <QDateTime>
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
