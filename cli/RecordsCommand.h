#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "UpdateRecord.h"

struct CliOptions;

// --since: an ISO 8601 date (midnight UTC) or time (UTC unless it says otherwise), or a number
// of days or hours back from `now` ("7d", "12h"). Invalid for anything else.
QDateTime parseSince(const QString& text, const QDateTime& now);

// The records the reading options select: read from the target, filtered by time, station and
// firmware. False with `error` set when the target cannot be read.
bool readSelectedRecords(const CliOptions& options, QList<UpdateRecord>* records, QString* error);

// tindra-cli records: the selected records as a summary, JSON or CSV, and with --report the HTML
// report. Makes the application object itself. Returns the exit code.
int runRecords(const char* program, const CliOptions& options);

// tindra-cli records push: the spooled records of the target written to it. Returns the exit
// code.
int runRecordsPush(const CliOptions& options);
