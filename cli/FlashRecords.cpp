#include "FlashRecords.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>

#include "BridgeIdentity.h"
#include "CliOptions.h"
#include "FirmwareImage.h"

namespace {

// After a write has failed, the records of this long go straight to the spool: a target that
// went away would otherwise hold up the parent for a connection attempt per device.
constexpr qint64 RetryAfterMs = 10000;

// The name the records give the firmware the program carries.
const QString BuiltInFirmware = QStringLiteral("built-in");

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The built-in firmware as the HEX file it was made from.
QByteArray builtInHex() {
    QByteArray text;
    for (int i = 0; i < FirmwareLineCount; ++i) {
        text += QByteArray(FirmwareLines[i]) + '\n';
    }
    return text;
}

}  // namespace

QString FlashRecords::targetText(const CliOptions& options) {
    return options.record.isEmpty() ? qEnvironmentVariable("TINDRA_RECORD") : options.record;
}

FlashRecords::FlashRecords(const CliOptions& options, const QString& hexPath)
    : Station(options.station.isEmpty() ? QSysInfo::machineHostName() : options.station),
      Operator(options.operatorName) {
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
        HexError =
            QStringLiteral("cannot read %1 for its SHA-256: %2").arg(hexPath, file.errorString());
    }
}

bool FlashRecords::open(const CliOptions& options, QString* error) {
    if (!HexError.isEmpty()) {
        *error = HexError;
        return false;
    }
    RecordTarget target;
    if (!parseRecordTarget(targetText(options), &target, error)) {
        return false;
    }
    Store = std::make_unique<RecordStore>(target);
    Spool = std::make_unique<RecordSpool>(target);
    QString why;
    if (!Store->open(&why)) {
        *error = QStringLiteral("record target %1: %2").arg(target.shown, why);
        return false;
    }

    // The records an earlier run could not write reach the target now that it answers.
    const RecordSpool::PushResult pushed =
        Spool->push([this](const UpdateRecord& record, bool* added, QString* writeError) {
            return Store->write(record, writeError, added);
        });
    if (pushed.written + pushed.alreadyThere > 0) {
        Opening += QStringLiteral("tindra-cli: %1 spooled record(s) written to %2\n")
                       .arg(pushed.written + pushed.alreadyThere)
                       .arg(target.shown);
    }
    for (const QString& damaged : pushed.damaged) {
        Opening +=
            QStringLiteral("tindra-cli: spool %1, %2 (kept there)\n").arg(Spool->file(), damaged);
    }
    return true;
}

UpdateRecord FlashRecords::recordOf(const DeviceRun& run) const {
    UpdateRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.state = RecordEnded;
    record.started = run.startedUtc;
    record.ended = run.endedUtc;
    record.station = Station;
    record.operatorName = Operator;
    record.port = run.port;
    const BridgeIdentity bridge = bridgeIdentity(run.port);
    record.usbVendorId = bridge.vendorId;
    record.usbProductId = bridge.productId;
    record.usbSerial = bridge.serial;
    record.usbLocation = bridge.location;
    record.bootloaderVersion = run.version;
    if (run.bootStart >= 0 && !run.version.isEmpty()) {
        record.bootBlockStart = int(run.bootStart);
    }
    record.firmwareFile = FirmwareFile;
    record.firmwareFileSha256 = FirmwareFileSha256;
    if (!run.imageSha256.isEmpty()) {
        record.firmwareSha256 = QString::fromLatin1(run.imageSha256);
        record.firmwareSize = run.imageSize;
    }
    record.result =
        run.result.isEmpty() ? QStringLiteral("no result (%1)").arg(run.reason) : run.result;
    record.exitCode = run.ok() ? 0 : 1;
    for (const auto& [step, ms] : run.durations()) {
        if (step != UpdateStep::Done) {
            record.secondsOf(step) = double(ms) / 1000.0;
        }
    }
    record.wireBytes = run.wireBytes;
    record.seconds = double(run.startedUtc.msecsTo(run.endedUtc)) / 1000.0;
    if (run.limitUs >= 0) {
        record.limitSeconds = double(run.limitUs) / 1e6;
    }
    record.cliVersion = QStringLiteral(TINDRA_CLI_VERSION);
    return record;
}

void FlashRecords::deviceEnded(const DeviceRun& run) {
    const UpdateRecord record = recordOf(run);
    if (!Store) {
        Made.insert(run.port, {record, QString()});
        return;
    }
    QString error;
    if (!Failed.isValid() || Failed.hasExpired(RetryAfterMs)) {
        QElapsedTimer took;
        took.start();
        const bool written = Store->write(record, &error);
        WriteSeconds.insert(run.port, double(took.nsecsElapsed()) / 1e9);
        if (written) {
            Failed.invalidate();
            ++Written;
            Made.insert(run.port, {record, QStringLiteral("written")});
            return;
        }
        Failed.start();
        LastError = error;
    }
    if (Spool->append(record, &error)) {
        ++Spooled;
        Made.insert(run.port, {record, QStringLiteral("spooled")});
        return;
    }
    LastError += (LastError.isEmpty() ? QString() : QStringLiteral("; ")) + error;
    ++Lost;
    Made.insert(run.port, {record, QStringLiteral("lost")});
}

QJsonObject FlashRecords::deviceJson(const DeviceRun& run) const {
    const auto made = Made.find(run.port);
    if (made == Made.end()) {
        return {};
    }
    // The record's own fields beside the device's; those the device's object has under the
    // same name already (port, result, seconds) keep their meaning there.
    QJsonObject added = recordToJson(made->first);
    for (const char* kept : {"port", "result", "seconds", "id", "station", "operator",
                             "firmware_file", "firmware_file_sha256", "cli_version"}) {
        added.remove(QLatin1String(kept));
    }
    added.insert(QStringLiteral("update_seconds"), made->first.seconds);
    if (Store) {
        added.insert(QStringLiteral("record_id"), made->first.id);
        added.insert(QStringLiteral("record"), made->second);
        if (WriteSeconds.contains(run.port)) {
            added.insert(QStringLiteral("record_write_seconds"), WriteSeconds.value(run.port));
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
    if (!Store) {
        return summary;
    }
    QJsonObject records{{QStringLiteral("target"), Store->target().shown},
                        {QStringLiteral("written"), Written},
                        {QStringLiteral("spooled"), Spooled},
                        {QStringLiteral("lost"), Lost}};
    if (Spooled > 0) {
        records.insert(QStringLiteral("spool"), Spool->file());
        records.insert(QStringLiteral("waiting"), Spool->waiting());
    }
    if (!LastError.isEmpty()) {
        records.insert(QStringLiteral("error"), LastError);
    }
    summary.insert(QStringLiteral("records"), records);
    return summary;
}

QString FlashRecords::summaryText() const {
    if (!Store || (Spooled == 0 && Lost == 0)) {
        return {};
    }
    QString text =
        QStringLiteral("tindra-cli: record target %1: %2\n").arg(Store->target().shown, LastError);
    if (Spooled > 0) {
        text += QStringLiteral(
                    "tindra-cli: %1 record(s) wait in %2 (%3 in all); tindra-cli records push "
                    "writes them\n")
                    .arg(Spooled)
                    .arg(Spool->file())
                    .arg(Spool->waiting());
    }
    if (Lost > 0) {
        text += QStringLiteral("tindra-cli: %1 record(s) could be neither written nor spooled\n")
                    .arg(Lost);
    }
    return text;
}
