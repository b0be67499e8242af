/*
 * Keeps one record per port through a flash run, from the start of the update to the JSON and text
 * that report it. The constructor settles what all records share, such as the station and the
 * firmware's hash; open() then checks the target, pushes what its spool holds and creates the
 * writer. devicesStarting() fills ByPort and PortOfId, deviceEnded() completes an entry and queues
 * it, and finish() gathers outcomes and counts, so the summaries belong after it. Whether Writer
 * exists decides between keeping the records and making them only for the JSON.
 */
#include "FlashRecords.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSysInfo>
#include <QUuid>

#include "BridgeIdentity.h"
#include "CliOptions.h"
#include "ExitCodes.h"
#include "FirmwareImage.h"
#include "KitBridges.h"

namespace {

// The name the records give the firmware the program carries.
const QString BuiltInFirmware = QStringLiteral("built-in");

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The built-in firmware as the HEX file it was made from.
QByteArray builtInHex() {
    // The SHA-256 is taken over these exact bytes: one '\n' is added after every line, the last
    // included, and another line ending would change the digest though the firmware stayed the
    // same.
    QByteArray text;
    for (int i = 0; i < FirmwareLineCount; ++i) {
        text += QByteArray(FirmwareLines[i]) + '\n';
    }
    return text;
}

}  // namespace

// The option wins; the environment variable counts only when the option is empty, and an unset
// variable reads as an empty string.
QString FlashRecords::targetText(const CliOptions& options) {
    return options.record.isEmpty() ? qEnvironmentVariable("TINDRA_RECORD") : options.record;
}

FlashRecords::FlashRecords(const CliOptions& options, const QString& hexPath)
    : Station(options.station.isEmpty() ? QSysInfo::machineHostName() : options.station),
      Operator(options.operatorName),
      KitBridges(BuiltInKitBridges()) {
    // Ids are compared as exact text, so a bridge that is built in already is not listed a second
    // time.
    for (const QString& bridge : options.bridges) {
        if (!KitBridges.contains(bridge)) {
            KitBridges << bridge;
        }
    }
    if (hexPath.isEmpty()) {
        FirmwareFile = BuiltInFirmware;
        FirmwareFileSha256 = sha256Hex(builtInHex());
        return;
    }
    FirmwareFile = options.hexFile;
    QFile file(hexPath);
    if (file.open(QIODevice::ReadOnly)) {
        FirmwareFileSha256 = sha256Hex(file.readAll());
    } else {
        // A constructor returns nothing, so the failure is kept here and open() reports it before
        // it parses the target.
        HexError =
            QStringLiteral("cannot read %1 for its SHA-256: %2").arg(hexPath, file.errorString());
    }
}

FlashRecords::~FlashRecords() = default;

bool FlashRecords::open(const CliOptions& options, QString* error) {
    if (!HexError.isEmpty()) {
        *error = HexError;
        return false;
    }
    RecordTarget target;
    if (!parseRecordTarget(targetText(options), &target, error)) {
        return false;
    }
    // Kept for later: numberAttempts() makes a store of its own from it, and the summaries show
    // its name.
    Target = std::make_unique<RecordTarget>(target);
    Spool = std::make_unique<RecordSpool>(target);
    QString why;
    {
        // Checked here, before any device; the writer's thread makes a connection of its own.
        RecordStore store(target);
        if (!store.open(&why)) {
            *error = QStringLiteral("record target %1: %2").arg(target.shown, why);
            return false;
        }
        // The records an earlier run could not write reach the target now that it answers.
        const RecordSpool::PushResult pushed =
            Spool->push([&store](const UpdateRecord& record, bool* added, QString* writeError) {
                // The deadline is made anew for each record, so one slow write does not eat into
                // the time of the next.
                return store.write(record, QDeadlineTimer(recordbounds::WriteMs), writeError,
                                   added);
            });
        // Records the target already had are counted with the new ones, as both are in it now: 3
        // written and 2 already there are reported as 5.
        if (pushed.written + pushed.alreadyThere > 0) {
            Opening += QStringLiteral("tindra-cli: %1 spooled record(s) written to %2\n")
                           .arg(pushed.written + pushed.alreadyThere)
                           .arg(target.shown);
        }
        for (const QString& damaged : pushed.damaged) {
            Opening += QStringLiteral("tindra-cli: spool %1, %2 (set aside in %3)\n")
                           .arg(Spool->file(), damaged, Spool->damagedFile());
        }
    }
    // Created last: the other methods take a non-null Writer to mean that Target and Spool exist
    // too, and every earlier return leaves it null.
    Writer = std::make_unique<RecordWriter>(target, *Spool);
    return true;
}

UpdateRecord FlashRecords::startedRecord(const DeviceRun& run, QString* foreignBridge) const {
    UpdateRecord record;
    // This id stays with the record to its end. The started and the ended version share it, and
    // the writer's results are matched to their port by it.
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.state = RecordStarted;
    // Provisional: recordOf() replaces it with the worker's own start time.
    record.started = QDateTime::currentDateTimeUtc();
    record.station = Station;
    record.operatorName = Operator;
    record.port = run.port;
    // A device of the kit carries its bridge inside, so the bridge's identity is the device's.
    // Any other bridge is a cable between the two, whose serial number would pass for the
    // device's in every later look at its history.
    const BridgeIdentity bridge = bridgeIdentity(run.port);
    const QString ids = bridge.vendorId + u':' + bridge.productId;
    // With 10c4:ea60 as the only kit bridge, a port on 0403:6001 keeps its four USB fields unset
    // and hands its ids to `foreignBridge`. Otherwise `foreignBridge` is not touched, so the
    // caller must pass it in empty.
    if (!bridge.vendorId.isEmpty() && !KitBridges.isEmpty() && !KitBridges.contains(ids)) {
        *foreignBridge = ids;
    } else {
        record.usbVendorId = bridge.vendorId;
        record.usbProductId = bridge.productId;
        record.usbSerial = bridge.serial;
        record.usbLocation = bridge.location;
    }
    record.firmwareFile = FirmwareFile;
    record.firmwareFileSha256 = FirmwareFileSha256;
    record.cliVersion = QStringLiteral(TINDRA_CLI_VERSION);
    return record;
}

bool FlashRecords::devicesStarting(const std::vector<DeviceRun>& runs, QString* error) {
    QList<UpdateRecord> started;
    for (const DeviceRun& run : runs) {
        QString foreignBridge;
        started << startedRecord(run, &foreignBridge);
        // Entries are made even without a target, because deviceEnded() and deviceJson() look the
        // device up by port. PortOfId is the way back from a record's id, the key by which the
        // writer reports.
        ByPort.insert(run.port,
                      {started.last(), QString(), QString(), std::nullopt, foreignBridge});
        PortOfId.insert(started.last().id, run.port);
    }
    if (!Writer) {
        return true;
    }
    // Attempts are settled before the append, so the spooled line and the submitted record carry
    // the same number. The copies in ByPort were made earlier, which is why the loop below brings
    // them up to date.
    numberAttempts(started);
    for (const UpdateRecord& record : std::as_const(started)) {
        ByPort[PortOfId.value(record.id)].record.attempt = record.attempt;
    }
    // The spool comes before the writer: once the append has succeeded, a record whose write to
    // the target fails still has its line. On failure nothing has been submitted yet.
    if (!Spool->append(started, error)) {
        *error = QStringLiteral(
                     "the spool cannot be written, so no record would survive a "
                     "failed target: %1")
                     .arg(*error);
        return false;
    }
    for (const UpdateRecord& record : started) {
        Writer->submit(record);
    }
    return true;
}

void FlashRecords::numberAttempts(QList<UpdateRecord>& records) {
    // One deadline for the batch: a target that does not answer delays its start by that bound
    // once, and its records go without their attempt rather than wait.
    const QDeadlineTimer deadline(recordbounds::AttemptsMs);
    std::unique_ptr<RecordStore> store;
    for (UpdateRecord& record : records) {
        // A record without a device key has no history to look up, and it is passed over before a
        // store is made for it.
        if (deviceKey(record).isEmpty() || deadline.hasExpired()) {
            continue;
        }
        // Made on first need and then shared by the batch, so devices without a key cost no store
        // at all.
        if (!store) {
            store = std::make_unique<RecordStore>(*Target);
        }
        int attempt = 0;
        QString why;
        if (!store->attemptOf(record, deadline, &attempt, &why)) {
            // While time is left, a failure costs only this record its attempt and the next one is
            // still tried; past the deadline the loop ends. Only the latest reason is kept for the
            // summaries.
            AttemptsUnknown = why;
            if (deadline.hasExpired()) {
                break;
            }
            continue;
        }
        record.attempt = attempt;
    }
}

UpdateRecord FlashRecords::recordOf(const DeviceRun& run) const {
    // Starting from the stored record keeps what only the start knew: the id, the attempt, the
    // station and the bridge's identity. value() adds nothing to the hash when the port is
    // unknown.
    UpdateRecord record = ByPort.value(run.port).record;
    record.state = run.interrupted ? RecordInterrupted : RecordEnded;
    // The worker's own times: however long the parent took to read its lines, they tell when
    // the device started and ended. A worker that was stopped told no end: it is when the parent
    // stopped it.
    record.started = run.updateStarted();
    record.ended = run.interrupted ? run.endedUtc : run.updateEnded();
    record.bootloaderVersion = run.version;
    // 0 counts as a valid start, so the test is for a negative value; without a version beside it
    // the start is not recorded.
    if (run.bootStart >= 0 && !run.version.isEmpty()) {
        record.bootBlockStart = int(run.bootStart);
    }
    if (!run.imageSha256.isEmpty()) {
        record.firmwareSha256 = QString::fromLatin1(run.imageSha256);
        record.firmwareSize = run.imageSize;
    }
    // The worker's own result comes first. Without one, an interrupted run shows its bare reason,
    // while for any other end the reason is wrapped, as in "no result (reason)".
    record.result = !run.result.isEmpty() ? run.result
                    : run.interrupted     ? run.reason
                                          : QStringLiteral("no result (%1)").arg(run.reason);
    record.exitCode = run.ok()          ? exitcode::AllOk
                      : run.interrupted ? exitcode::Interrupted
                                        : exitcode::DevicesFailed;
    // Milliseconds become seconds, so 1500 is recorded as 1.5. The Done step is passed over, and a
    // step that durations() does not name keeps the record's earlier value.
    for (const auto& [step, ms] : run.durations()) {
        if (step != UpdateStep::Done) {
            record.secondsOf(step) = double(ms) / 1000.0;
        }
    }
    record.wireBytes = run.wireBytes;
    // Needs both times set above: a start at 10:00:00.000 and an end at 10:00:12.340 give 12.34.
    record.seconds = double(record.started.msecsTo(record.ended)) / 1000.0;
    // A negative limit means there is none, and the field stays as it was; 2500000 becomes 2.5.
    if (run.limitUs >= 0) {
        record.limitSeconds = double(run.limitUs) / 1e6;
    }
    return record;
}

void FlashRecords::deviceEnded(const DeviceRun& run) {
    // `made` refers into ByPort while recordOf() reads the same hash. That lookup must not insert,
    // since an insertion could move the entries and leave the reference dangling.
    Made& made = ByPort[run.port];
    made.record = recordOf(run);
    if (!Writer) {
        return;
    }
    // From here on the calling thread writes the spool itself instead of waiting for the writer's
    // queue to reach the record.
    if (SpoolOnly) {
        spoolNow(made);
        return;
    }
    Writer->submit(made.record);
}

void FlashRecords::spoolOnly() {
    // Only sets the mode: records already handed to the writer stay there until finish() deals
    // with them.
    SpoolOnly = true;
}

void FlashRecords::spoolNow(Made& made) {
    QString error;
    // Both branches set an outcome, which keeps finish() from counting the record a second time.
    if (Spool->append(made.record, &error)) {
        made.outcome = QStringLiteral("spooled");
        ++Spooled;
    } else {
        made.outcome = QStringLiteral("lost");
        made.error = error;
        LastError = error;
        ++Lost;
    }
}

void FlashRecords::collect() {
    if (!Writer) {
        return;
    }
    for (const RecordWriter::Done& done : Writer->takeDone()) {
        // The writer answers for the started and the ended record alike, under the same id, so the
        // state tells them apart; only the ended one may set the outcome and the counts.
        Made& made = ByPort[PortOfId.value(done.id)];
        if (done.state == RecordStarted) {
            // The started record's write is for those watching the target meanwhile; a failure
            // there costs nothing, since its line is on the spool.
            continue;
        }
        made.writeSeconds = done.seconds;
        made.error = done.error;
        switch (done.outcome) {
            case RecordWriter::Outcome::Written:
                made.outcome = QStringLiteral("written");
                ++Written;
                break;
            case RecordWriter::Outcome::Spooled:
                made.outcome = QStringLiteral("spooled");
                ++Spooled;
                // The record is kept, but the reason it did not reach the target still belongs in
                // the summary.
                LastError = done.error;
                break;
            case RecordWriter::Outcome::Lost:
                made.outcome = QStringLiteral("lost");
                ++Lost;
                LastError = done.error;
                break;
        }
    }
}

void FlashRecords::finish() {
    if (!Writer) {
        return;
    }
    // Every record still queued costs at most one bounded write and a spool append; after a
    // failure the rest go straight to the spool. With no time left, what the writer still holds
    // is spooled here (a record on the spool twice is harmless: its id makes the push
    // idempotent).
    Writer->finish(QDeadlineTimer(SpoolOnly ? SpoolOnlyWaitMs : 2 * RecordWriter::boundMs()));
    // Has to follow the wait, as the loops below take an empty outcome to mean that the writer has
    // not settled the record.
    collect();
    // After the short wait, ended records without an outcome are spooled here. spoolNow() gives
    // each one an outcome, so in this mode the next loop finds none to call lost. An entry still
    // in RecordStarted has no ended record to keep.
    if (SpoolOnly) {
        for (Made& made : ByPort) {
            if (made.outcome.isEmpty() && made.record.state != RecordStarted) {
                spoolNow(made);
            }
        }
    }
    // A record the writer still holds past every bound is not counted as kept.
    for (Made& made : ByPort) {
        if (made.outcome.isEmpty() && made.record.state != RecordStarted) {
            made.outcome = QStringLiteral("lost");
            made.error = QStringLiteral("not written or spooled within %1 s")
                             .arg(2 * RecordWriter::boundMs() / 1000);
            LastError = made.error;
            ++Lost;
        }
    }
    // The target holds these records whole: their lines on the spool have served.
    QSet<QString> written;
    for (const Made& made : std::as_const(ByPort)) {
        if (made.outcome == QLatin1String("written")) {
            written.insert(made.record.id);
        }
    }
    // Only ids with the outcome "written" are passed, so the lines of spooled records stay for a
    // later push.
    Spool->forget(written);
}

QString FlashRecords::foreignBridgeText(const DeviceRun& run) const {
    const QString bridge = ByPort.value(run.port).foreignBridge;
    if (bridge.isEmpty()) {
        return {};
    }
    return QStringLiteral(
               "USB bridge %1 is not one of the kit's (%2): its identity is not the device's and "
               "was not recorded")
        .arg(bridge, KitBridges.join(QLatin1String(", ")));
}

QJsonObject FlashRecords::deviceJson(const DeviceRun& run) const {
    const auto made = ByPort.find(run.port);
    if (made == ByPort.end()) {
        return {};
    }
    // The record's own fields beside the device's; those the device's object has under the
    // same name already (port, result, seconds) keep their meaning there.
    QJsonObject added = recordToJson(made->record);
    // Fields that hold for the whole run, such as the station and the firmware file, are in
    // summaryJson() instead. The id returns below as record_id and the record's seconds as
    // update_seconds.
    for (const char* kept : {"port", "result", "seconds", "id", "station", "operator",
                             "firmware_file", "firmware_file_sha256", "cli_version", "state"}) {
        added.remove(QLatin1String(kept));
    }
    added.insert(QStringLiteral("update_seconds"), made->record.seconds);
    if (!made->foreignBridge.isEmpty()) {
        added.insert(QStringLiteral("foreign_bridge"),
                     QJsonObject{{QStringLiteral("id"), made->foreignBridge},
                                 {QStringLiteral("message"), foreignBridgeText(run)}});
    }
    if (Writer) {
        added.insert(QStringLiteral("record_id"), made->record.id);
        added.insert(QStringLiteral("record"), made->outcome);
        // Unset for a record without a result from the writer, such as one that spoolNow() put on
        // the spool.
        if (made->writeSeconds) {
            added.insert(QStringLiteral("record_write_seconds"), *made->writeSeconds);
        }
        if (made->outcome != QLatin1String("written") && !made->error.isEmpty()) {
            added.insert(QStringLiteral("record_error"), made->error);
        }
    }
    return added;
}

QJsonObject FlashRecords::summaryJson() const {
    QJsonObject summary{{QStringLiteral("station"), Station},
                        {QStringLiteral("firmware_file"), FirmwareFile},
                        {QStringLiteral("firmware_file_sha256"), FirmwareFileSha256},
                        {QStringLiteral("cli_version"), QStringLiteral(TINDRA_CLI_VERSION)}};
    if (!Operator.isEmpty()) {
        summary.insert(QStringLiteral("operator"), Operator);
    }
    // Without a target there is nothing to count, so the "records" object is absent rather than
    // full of zeros.
    if (!Writer) {
        return summary;
    }
    QJsonObject records{{QStringLiteral("target"), Target->shown},
                        {QStringLiteral("written"), Written},
                        {QStringLiteral("spooled"), Spooled},
                        {QStringLiteral("lost"), Lost}};
    if (Spooled > 0) {
        records.insert(QStringLiteral("spool"), Spool->file());
        // Asked of the spool itself, not taken from this run's count of spooled records.
        records.insert(QStringLiteral("waiting"), Spool->waiting());
    }
    if (Lost > 0) {
        QJsonArray lostPorts;
        // QHash keeps no order, so the ports are listed in no particular sequence.
        for (auto made = ByPort.begin(); made != ByPort.end(); ++made) {
            if (made->outcome == QLatin1String("lost")) {
                lostPorts.append(made.key());
            }
        }
        records.insert(QStringLiteral("lost_ports"), lostPorts);
    }
    if (!LastError.isEmpty()) {
        records.insert(QStringLiteral("error"), LastError);
    }
    if (!AttemptsUnknown.isEmpty()) {
        records.insert(QStringLiteral("attempt_error"), AttemptsUnknown);
    }
    summary.insert(QStringLiteral("records"), records);
    return summary;
}

QString FlashRecords::summaryText() const {
    if (!Writer) {
        return {};
    }
    QString text;
    // Stands before the early return below, so an unknown attempt is reported even when nothing
    // was spooled or lost.
    if (!AttemptsUnknown.isEmpty()) {
        text += QStringLiteral("tindra-cli: record target %1: %2; records without an attempt\n")
                    .arg(Target->shown, AttemptsUnknown);
    }
    if (Spooled == 0 && Lost == 0) {
        return text;
    }
    text += QStringLiteral("tindra-cli: record target %1: %2\n").arg(Target->shown, LastError);
    if (Spooled > 0) {
        text += QStringLiteral(
                    "tindra-cli: %1 record(s) wait in %2 (%3 in all); tindra-cli records push "
                    "writes them\n")
                    .arg(Spooled)
                    .arg(Spool->file())
                    .arg(Spool->waiting());
    }
    for (auto made = ByPort.begin(); made != ByPort.end(); ++made) {
        if (made->outcome == QLatin1String("lost")) {
            // The id ties this message to the started record put on the spool earlier; the result
            // is printed because the ended record was not kept.
            text += QStringLiteral(
                        "tindra-cli: %1: the record of this update (%2, %3) could be "
                        "neither written nor spooled: %4\n")
                        .arg(made.key(), made->record.id, made->record.result, made->error);
        }
    }
    return text;
}
