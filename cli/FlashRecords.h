#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>

#include "DeviceRun.h"
#include "RecordSpool.h"
#include "RecordStore.h"

struct CliOptions;

// The record of each device's update in a flash: made as the device's worker ends, shown in the
// flash JSON, and, when a record target is named, written there at once or spooled when the
// target does not take it.
class FlashRecords {
public:
    // `hexPath`: the HEX file's absolute path, empty for the built-in firmware.
    FlashRecords(const CliOptions& options, const QString& hexPath);

    // The target that --record or TINDRA_RECORD names; empty when none is named.
    static QString targetText(const CliOptions& options);

    // Parses and opens the target (schema created or migrated, the right to write checked) and
    // writes what waits in its spool. False with `error` set: the run must not start.
    bool open(const CliOptions& options, QString* error);

    // Makes the record of a device whose worker has ended; writes or spools it when there is
    // a target.
    void deviceEnded(const DeviceRun& run);

    // The fields the flash JSON adds for a device and for the summary.
    QJsonObject deviceJson(const DeviceRun& run) const;
    QJsonObject summaryJson() const;
    // What the end of the run says about the records; empty when all went well.
    QString summaryText() const;
    // Said on opening the target (spooled records written, damaged spool lines).
    QString openingText() const { return Opening; }

private:
    UpdateRecord recordOf(const DeviceRun& run) const;

    QString Station;
    QString Operator;
    QString FirmwareFile;
    QString FirmwareFileSha256;
    QString HexError;
    std::unique_ptr<RecordStore> Store;
    std::unique_ptr<RecordSpool> Spool;
    QString Opening;
    // Per port: the record and where it went ("written", "spooled", "lost").
    QHash<QString, QPair<UpdateRecord, QString>> Made;
    // Per port: how long the write to the target took (a failed one included).
    QHash<QString, double> WriteSeconds;
    QElapsedTimer Failed;  // since the last failed write; invalid while writes succeed
    int Written = 0;
    int Spooled = 0;
    int Lost = 0;
    QString LastError;
};
