#pragma once

#include "UpdateRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// What `tindra-cli records` prints of a list of update records: a summary (updates by firmware
// and result, failure rate, median and 95th-percentile time, by station, the updates whose end is
// not recorded), the rows as JSON or CSV, and a self-contained HTML report with charts. Knows
// nothing of where the records are kept. `nowUtc` tells an interrupted update from a running one.
// Texts from the records reach a terminal or a page with their control characters made visible,
// and a spreadsheet with nothing it could take for a formula.

// The summary as the terminal shows it.
QString recordSummaryText(const QList<UpdateRecord>& records, const QDateTime& nowUtc);

// {"summary": {...}, "records": [...]}; each row is the record's JSON with its "status".
QJsonObject recordsJson(const QList<UpdateRecord>& records, const QDateTime& nowUtc);

// The rows, one header line, RFC 4180 quoting; the record's fields, then its status.
QByteArray recordsCsv(const QList<UpdateRecord>& records, const QDateTime& nowUtc);

// Writes the HTML report to `file`: one page, nothing loaded from outside, the summary and the
// charts as inline SVG. False with `error` set when the file cannot be written.
bool writeRecordsReport(const QString& file, const QList<UpdateRecord>& records,
                        const QDateTime& nowUtc, QString* error);
