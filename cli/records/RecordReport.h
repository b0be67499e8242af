#pragma once

#include "UpdateRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// What `tindra-cli records` prints of a list of update records: a summary (updates by firmware
// and result, failure rate, median and 95th-percentile time, by station), the rows as JSON or CSV,
// and a self-contained HTML report with charts. Knows nothing of where the records are kept.

// The summary as the terminal shows it.
QString recordSummaryText(const QList<UpdateRecord>& records);

// {"summary": {...}, "records": [...]}
QJsonObject recordsJson(const QList<UpdateRecord>& records);

// The rows, one header line, RFC 4180 quoting.
QByteArray recordsCsv(const QList<UpdateRecord>& records);

// Writes the HTML report to `file`: one page, nothing loaded from outside, the summary and the
// charts as embedded PNGs. False with `error` set when the file cannot be written. The charts
// are widgets drawn offscreen: the program needs a QApplication (the offscreen platform will do).
bool writeRecordsReport(const QString& file, const QList<UpdateRecord>& records, QString* error);
