#pragma once

#include "UpdateRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The figures of a list of update records that every form of the report shows. An update counts
// as OK when its result text is "OK"; times are those of the OK updates, since a failed update
// ends early and would pull the figures down.

struct ResultCount {
    QString result;
    int count = 0;
};

struct GroupFigures {
    QString name;    // the firmware's file name or the station; empty for the whole list
    QString sha256;  // by firmware: the HEX file's SHA-256
    int updates = 0;
    int ok = 0;
    int failed = 0;
    std::optional<double> failureRate;  // failed / updates; unset without updates
    std::optional<double> medianSeconds;
    std::optional<double> p95Seconds;
    QList<ResultCount> results;  // most frequent first, then by text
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
};

RecordFigures recordFigures(const QList<UpdateRecord>& records);

// The p-quantile (0..1) by linear interpolation between the closest ranks, so that the median of
// an even count is the mean of the middle two. Unset for no values.
std::optional<double> quantile(QList<double> values, double p);

bool isOk(const UpdateRecord& record);

// How the report writes its figures: "2.4 %", "17.1 s", "-" for an unset value.
QString percentText(std::optional<double> fraction);
QString ratioText(std::optional<double> ratio);  // "1.16"
QString secondsText(std::optional<double> seconds);
QString utcMinuteText(const QDateTime& time);  // "2026-12-17 06:02 UTC"
// The firmware as a person tells it apart: the file name and the start of its SHA-256.
QString firmwareLabel(const GroupFigures& firmware);
