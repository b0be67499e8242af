#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

#include "DeviceRun.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "RecordWriter.h"

struct CliOptions;

// The record of each device's update in a flash. With a record target, each device's record is
// made durable on the spool in state "started" before the device's first byte and written to the
// target off the thread that reads the workers; the worker's end completes it. Without one, the
// records are made only for the flash JSON.
class FlashRecords {
public:
    // `hexPath`: the HEX file's absolute path, empty for the built-in firmware.
    FlashRecords(const CliOptions& options, const QString& hexPath);
    ~FlashRecords();

    // The target that --record or TINDRA_RECORD names; empty when none is named.
    static QString targetText(const CliOptions& options);

    // Parses and opens the target (schema created or migrated, the right to write checked) and
    // writes what waits in its spool. False with `error` set: the run must not start.
    bool open(const CliOptions& options, QString* error);

    // Puts every device's "started" record on the spool (synced) and hands them to the writer:
    // called before any worker starts. False with `error` (what the system said): no device may
    // be touched.
    bool devicesStarting(const std::vector<DeviceRun>& runs, QString* error);

    // Completes the record of a device whose worker has ended, by the worker's own times; hands
    // it to the writer and returns at once.
    void deviceEnded(const DeviceRun& run);

    // Waits for the writer (bounded), then takes the records the target now holds off the spool.
    void finish();

    // From now on records go to the spool only, at once, and finish() waits for the writer no
    // longer than SpoolOnlyWaitMs: for a run the system is about to end (a closing console).
    void spoolOnly();
    static constexpr int SpoolOnlyWaitMs = 500;

    // Records that could be neither written nor spooled.
    int lost() const { return Lost; }

    // What the report says of a device behind a USB bridge that is not one of the kit's, whose
    // identity its record leaves out; empty for any other device.
    QString foreignBridgeText(const DeviceRun& run) const;

    // The fields the flash JSON adds for a device and for the summary.
    QJsonObject deviceJson(const DeviceRun& run) const;
    QJsonObject summaryJson() const;
    // What the end of the run says about the records; empty when all went well.
    QString summaryText() const;
    // Said on opening the target (spooled records written, damaged spool lines).
    QString openingText() const { return Opening; }

private:
    struct Made {
        UpdateRecord record;
        QString outcome;  // "written", "spooled", "lost"; empty while the writer has it
        QString error;
        std::optional<double> writeSeconds;
        // "vvvv:pppp" of the port's bridge when it is not one of the kit's.
        QString foreignBridge;
    };

    UpdateRecord startedRecord(const DeviceRun& run, QString* foreignBridge) const;
    UpdateRecord recordOf(const DeviceRun& run) const;
    // Sets each record's attempt from the target's earlier records of its device, within
    // recordbounds::AttemptsMs; a record whose attempt cannot be told keeps none.
    void numberAttempts(QList<UpdateRecord>& records);
    void collect();
    void spoolNow(Made& made);

    QString Station;
    QString Operator;
    // The USB bridges of the kit's devices ("vvvv:pppp"): those built in and those --bridge
    // adds. Empty when the kit names none: then every bridge's identity is recorded, as there is
    // nothing to tell the device's own from a cable's.
    QStringList KitBridges;
    QString FirmwareFile;
    QString FirmwareFileSha256;
    QString HexError;
    std::unique_ptr<RecordTarget> Target;
    std::unique_ptr<RecordSpool> Spool;
    std::unique_ptr<RecordWriter> Writer;
    QString Opening;
    QHash<QString, Made> ByPort;
    QHash<QString, QString> PortOfId;
    int Written = 0;
    int Spooled = 0;
    int Lost = 0;
    bool SpoolOnly = false;
    QString LastError;
    QString AttemptsUnknown;  // why some record's attempt could not be told
};
