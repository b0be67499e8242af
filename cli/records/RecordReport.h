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

// `device` (a serial, or vvvv:pppp:serial) names the device whose history the records are: each
// form then shows its updates one by one, oldest first. Empty for a line's records.

// The summary as the terminal shows it.
QString recordSummaryText(const QList<UpdateRecord>& records, const QDateTime& nowUtc,
                          const QString& device = {});

// {"summary": {...}, "records": [...]}, and "device" with its "history" for a device; each row is
// the record's JSON with its "status", and "first_pass" on the update that judged its device's
// first attempt.
QJsonObject recordsJson(const QList<UpdateRecord>& records, const QDateTime& nowUtc,
                        const QString& device = {});

// The rows, one header line, RFC 4180 quoting; the record's fields, then its status and
// first_pass ("yes", "no", or empty on an update that did not judge its device's first attempt).
QByteArray recordsCsv(const QList<UpdateRecord>& records, const QDateTime& nowUtc);

// Writes the HTML report to `file`: one page, nothing loaded from outside, the summary and the
// charts as inline SVG. False with `error` set when the file cannot be written.
bool writeRecordsReport(const QString& file, const QList<UpdateRecord>& records,
                        const QDateTime& nowUtc, QString* error, const QString& device = {});
