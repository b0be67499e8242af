#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <cstddef>
#include <optional>

#include "UpdateStep.h"

// One device's update as the command line keeps it: one row in the record database, one line in
// the spool file, one row of a report. The parent process makes it in state "started" before the
// device's first byte and completes it ("ended") once the device's worker has ended. Text fields
// the system does not tell stay empty; numbers it does not tell stay unset.
struct UpdateRecord {
    QString id;  // unique (a UUID without braces); makes a second push of the same record harmless
    // "started": its end not recorded yet; "interrupted": stopped before it ended (Ctrl+C)
    QString state = QStringLiteral("ended");
    QDateTime started;  // UTC, the worker's own clock
    QDateTime ended;    // UTC, the worker's own clock; invalid while "started"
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

    // Seconds of each step before "done", by its place in the step table; unset where the step
    // was not reached. Kept as "<step>_seconds".
    std::array<std::optional<double>, std::size_t(UpdateStep::Done)> stepSeconds;
    std::optional<double>& secondsOf(UpdateStep step) { return stepSeconds[std::size_t(step)]; }
    const std::optional<double>& secondsOf(UpdateStep step) const {
        return stepSeconds[std::size_t(step)];
    }

    qint64 wireBytes = 0;                // bytes on the wire, both ways
    double seconds = 0;                  // the update's whole time, as the worker measured it
    std::optional<double> limitSeconds;  // its line-rate limit, where the update got that far

    QString cliVersion;

    // Where and how often: the USB socket a station's slots file names (empty for a flash), and
    // which attempt at this device with this firmware this is, counted since its last OK update
    // (1 for the first); unset where the device or the earlier records are not known.
    QString slot;
    std::optional<int> attempt;
};

inline const QString RecordStarted = QStringLiteral("started");
inline const QString RecordEnded = QStringLiteral("ended");
inline const QString RecordInterrupted = QStringLiteral("interrupted");

// How a field is kept: its JSON kind and its column type follow from it.
enum class FieldType { Text, Time, Integer, BigInteger, Real };

struct RecordField {
    QString name;  // JSON name, column name, CSV header
    FieldType type;
    bool required;  // a value in every record (NOT NULL); the others may be left out
};

// Every field of a record in the order the schema, the JSON objects and the CSV list them: the one
// declaration of a record's shape, made from the member table in UpdateRecord.cpp and the step
// table.
const QList<RecordField>& recordFields();

// The longest time an update can take, from the worker's start to its end: a record still
// "started" after this long belongs to a run that ended without completing it.
inline constexpr int LongestUpdateSeconds = 900;

// What became of an update, as every report shows it.
enum class RecordStatus { Ok, Failed, Interrupted, Running };
RecordStatus recordStatus(const UpdateRecord& record, const QDateTime& nowUtc);

// Which records a reading command takes. Empty fields do not filter.
struct RecordFilter {
    QDateTime since;  // records that started at or after this (UTC)
    QString station;
    QString firmware;  // matches the firmware's file name or either SHA-256 (prefix)
    QString device;    // the bridge's serial, or "vvvv:pppp:serial"
};

// A device as the records know it: the identity of the kit's bridge inside it,
// "vvvv:pppp:serial"; empty when the record keeps no identity (no bridge, a cable's, or a bridge
// that tells no serial).
QString deviceKey(const UpdateRecord& record);
// Whether the record is of the device `device` names: a serial, or "vvvv:pppp:serial".
bool isOfDevice(const UpdateRecord& record, const QString& device);

QList<UpdateRecord> filterRecords(const QList<UpdateRecord>& records, const RecordFilter& filter);

// One record as a JSON object: the fields above under snake_case names (the names the schema's
// columns have), times as ISO 8601 UTC with milliseconds, unset values left out. Also the line
// format of the spool file.
QJsonObject recordToJson(const UpdateRecord& record);
// The reverse; false (and `error` set) when the id, a time or a field's type is wrong. A record
// without a state (spooled by an earlier version) is an ended one.
bool recordFromJson(const QJsonObject& object, UpdateRecord* record, QString* error);

// The JSON names of the record's fields in the order the schema lists them (the CSV's columns).
QStringList recordFieldNames();
// The record's values in that order, for a statement's parameters: texts and times as text,
// whole numbers as qint64, reals as double; unset values null of their column's kind.
QVariantList recordValues(const UpdateRecord& record);
