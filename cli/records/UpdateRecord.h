#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One device's update as the command line keeps it: one row in the record database, one line in
// the spool file, one row of a report. Written by the parent process once the device's worker has
// ended. Text fields the system does not tell stay empty; numbers it does not tell stay unset.
struct UpdateRecord {
    QString id;  // unique (a UUID without braces); makes a second push of the same record harmless
    QDateTime started;  // UTC
    QDateTime ended;    // UTC
    QString station;    // the host name, or --station
    QString operatorName;
    QString port;  // COM name as given

    // The USB bridge behind the port, where the system tells it.
    QString usbVendorId;   // four lower-case hex digits
    QString usbProductId;  // four lower-case hex digits
    QString usbSerial;
    QString usbLocation;  // bus location, e.g. "1-1.4"

    QString bootloaderVersion;  // "1.06"
    std::optional<int> bootBlockStart;

    QString firmwareFile;        // the HEX file's name as given, or the built-in image's name
    QString firmwareFileSha256;  // of the HEX file's bytes (lower-case hex)
    QString firmwareSha256;      // of the bytes written to the device
    std::optional<qint64> firmwareSize;  // bytes written

    QString result;  // the flasher's result text ("OK", "I can't open COM-port", ...)
    int exitCode = 0;

    // Seconds of each step, under the names the flash JSON uses; unset where the step was not
    // reached.
    std::optional<double> openSeconds;
    std::optional<double> probeSeconds;
    std::optional<double> loadSeconds;
    std::optional<double> activateSeconds;
    std::optional<double> eraseSeconds;
    std::optional<double> writeSeconds;

    qint64 wireBytes = 0;                // bytes on the wire, both ways
    double seconds = 0;                  // the update's whole time
    std::optional<double> limitSeconds;  // its line-rate limit, where the update got that far

    QString cliVersion;
};

// Which records a reading command takes. Empty fields do not filter.
struct RecordFilter {
    QDateTime since;  // records that started at or after this (UTC)
    QString station;
    QString firmware;  // matches the firmware's file name or either SHA-256 (prefix)
};

QList<UpdateRecord> filterRecords(const QList<UpdateRecord>& records, const RecordFilter& filter);

// One record as a JSON object: the fields above under snake_case names (the names the schema's
// columns have), times as ISO 8601 UTC with milliseconds, unset values left out. Also the line
// format of the spool file.
QJsonObject recordToJson(const UpdateRecord& record);
// The reverse; false (and `error` set) when the id, a time or a field's type is wrong.
bool recordFromJson(const QJsonObject& object, UpdateRecord* record, QString* error);

// The JSON names of the record's fields in the order the schema lists them (the CSV's columns).
QStringList recordFieldNames();
