#include "Bootloadercomm.h"

#include <algorithm>
#include <cstring>

#include "EventLoopWait.h"
#include "Norvcomm.h"
#include "OneShotTimer.h"
#include "ResultTexts.h"

namespace {

#ifdef TINDRA_DEFERRED_RATE
// Bench-only build: a new rate waits for the next open, so the exchange keeps the opening rate.
constexpr bool ApplyRateAtOnce = false;
#else
constexpr bool ApplyRateAtOnce = true;
#endif

}  // namespace

NorvBootloader::NorvBootloader(QObject* owner, FlasherHost* host)
    : Host(host), Timer(new OneShotTimer(owner)), Comm(new TNorvComm(owner)) {
    Line.PortName = QStringLiteral("0");
    Line.BaudText = QStringLiteral("8");
    Timer->OnTimer = [this] { onTimeout(); };
    Comm->OnDataReady = [this](QObject*) { onDataReady(); };
}

NorvBootloader::~NorvBootloader() {
    // Timer and port belong to the owner and may outlive this object by a moment: unbind them,
    // and drop any armed read, whose destination is a buffer this object only borrowed.
    Timer->OnTimer = nullptr;
    Timer->setInterval(0);
    Comm->OnDataReady = nullptr;
    Comm->StopReading();
}

void NorvBootloader::setTxBuffer(std::uint8_t* buffer, int size) {
    TxBuffer = buffer;
    TxSize = size;
}

void NorvBootloader::setRxBuffer(std::uint8_t* buffer, int size) {
    RxBuffer = buffer;
    RxSize = std::min(size, RxBufferSize);
}

void NorvBootloader::setStatusTarget(TextTarget* target) {
    StatusTarget = target;
}

CommStat NorvBootloader::getCommStat() const {
    return CommStat{Line, Wait};
}

void NorvBootloader::setBootloaderMode(bool on) {
    BootloaderMode = on;
}

void NorvBootloader::logLine(const QString& line) {
    if (InfoList) {
        InfoList->addLine(line);
    }
}

// ---- port ------------------------------------------------------------------------------

void NorvBootloader::setPort(const QString& name) {
    if (Exchanging) {
        return;
    }
    Line.PortName = name;
    // The component ignores a name it rejects and keeps its previous one; opening that would
    // flash a device nobody named.
    PortNamed = Comm->SetPortNumber(Line.PortName);
    openPort();
}

void NorvBootloader::openPort() {
    const QByteArray portName = Line.PortName.toLocal8Bit();
    if (PortNamed && Comm->OpenComm()) {
        if (StatusTarget) {
            StatusTarget->setText(QString::asprintf("%s active", portName.constData()));
        }
        Host->portOpened();
        exchange({.answerBytes = SettleReadBytes, .timeoutMs = SettleMs});
        Line.Active = true;
    } else {
        if (StatusTarget) {
            StatusTarget->setText(QString::asprintf("%s not active", portName.constData()));
        }
        Line.Active = false;
    }
}

void NorvBootloader::setBaudRate(const QString& rate) {
    if (Exchanging || rate == Line.BaudText) {
        return;
    }
    Line.BaudText = rate;
    if (!ApplyRateAtOnce || !Comm->GetOpenState()) {
        Comm->SetBaudRate(Line.BaudText);
        return;
    }
    // The component applies a rate only at open, so a change on an open port reopens it.
    if (!Comm->CloseComm()) {
        Host->WriteStatus(status::BaudRateError);
        Host->Terminate();
        return;
    }
    Comm->SetBaudRate(Line.BaudText);
    openPort();
}

// ---- timer, waits and the exchange ---------------------------------------------------------

void NorvBootloader::onTimeout() {
    Timer->setInterval(0);
    Wait.TimedOut = true;
    Comm->StopReading();
    wakeEventLoopWait();
}

void NorvBootloader::onDataReady() {
    // A completed read disarms itself, so a hand-over that finds a read armed belongs to an
    // earlier one given up by its time-out; taking it would end the new wait on old bytes.
    if (Wait.Flushing || Comm->GetReadState()) {
        return;
    }
    if (BootloaderMode) {
        Wait.DataArrived = true;
        Timer->setInterval(0);
        wakeEventLoopWait();
        return;
    }
    if (Wait.TwoStage) {
        // A length byte below 3 leaves nothing to complete: the read then takes the rest of the
        // receive buffer, so that whatever follows is swallowed here instead of waiting on the
        // line for a later read, and the time-out ends the wait.
        Comm->ReadComm(RxBuffer + 2, deviceAnswerRest(RxBuffer, RxSize));
        Wait.TwoStage = false;
        return;
    }
    Timer->setInterval(0);
    if (checkDeviceAnswer(RxBuffer, RxSize, Crc8)) {
        Wait.DataArrived = true;
    } else {
        Wait.TimedOut = true;
    }
    wakeEventLoopWait();
}

bool NorvBootloader::waitForData() {
    waitInEventLoop([this] { return Wait.TimedOut || Wait.DataArrived; });
    return Wait.DataArrived;
}

NorvBootloader::Outcome NorvBootloader::exchange(const Exchange& request) {
    const WaitInFlight inFlight(Exchanging);
    const auto sendAfterArming = [this, &request] {
        if (Comm->WriteComm(TxBuffer, request.length)) {
            return true;
        }
        logLine(QStringLiteral("Write to the port failed"));
        Comm->StopReading();
        Timer->setInterval(0);
        return false;
    };
    if (request.sending == Sending::First && request.length > 0) {
        Comm->WriteComm(TxBuffer, request.length);
    }
    // The exchange's outcome counts from its time-out on. A write waits in the event loop, so an
    // answer or the time-out of a request sent after this may already come while it is written.
    Wait.TimedOut = false;
    Wait.DataArrived = false;
    Timer->setInterval(request.timeoutMs);
    if (request.sending == Sending::AfterTimer && !sendAfterArming()) {
        return Outcome::NotSent;
    }
    if (request.answerBytes > 0) {
        Wait.TwoStage = request.twoStage;
        Comm->ReadComm(RxBuffer, request.answerBytes);
    }
    if (request.sending == Sending::Last && !sendAfterArming()) {
        return Outcome::NotSent;
    }
    return waitForData() ? Outcome::Answered : Outcome::TimedOut;
}

bool NorvBootloader::answerEndsAt(int index) const {
    return RxBuffer[index] == ETX && RxBuffer[index - 1] != DLE;
}

void NorvBootloader::flushInput() {
    // Data-ready events are ignored meanwhile, so the wait ends by its time-out: one window in
    // which up to 5 bytes are taken and dropped.
    Wait.Flushing = true;
    while (exchange({.answerBytes = SettleReadBytes, .timeoutMs = SettleMs}) != Outcome::TimedOut) {
    }
    Wait.Flushing = false;
}

// ---- application firmware -----------------------------------------------------------------

bool NorvBootloader::sendDeviceCommand(std::uint8_t code) {
    const int length = buildDeviceCommand(TxBuffer, code, Crc8);
    return exchange({.length = length,
                     .answerBytes = 2,
                     .timeoutMs = DeviceCommandMs,
                     .sending = Sending::First,
                     .twoStage = true}) == Outcome::Answered;
}

bool NorvBootloader::probeApplication() {
    if (Exchanging) {
        return false;
    }
    flushInput();
    return sendDeviceCommand(ProbeCode);
}

bool NorvBootloader::activateBootloader(bool resetByCommand) {
    if (Exchanging) {
        return false;
    }
    logLine(QStringLiteral("activateBootloader"));
    if (!Line.Active) {
        Host->WriteStatus(status::CantOpenPort);
        Host->Terminate();
    }
    if (Host->Terminated()) {
        return false;
    }
    if (resetByCommand && !sendDeviceCommand(ResetCode)) {
        Host->WriteStatus(status::ResetError);
        Comm->KillComm();
        Line.Active = false;
        Host->Terminate();
    }
    if (Host->Terminated()) {
        return false;
    }
    BootloaderMode = true;

    Comm->SetBreak();
    exchange({.timeoutMs = BreakMs});
    logLine(QStringLiteral("SetBreak"));
    Comm->ClearBreak();
    setBaudRate(QStringLiteral("57600"));
    logLine(QStringLiteral("ClearBreak"));

    if (!establishBaudRate()) {
        logLine(QStringLiteral("Repeat establishBaudRate"));
        if (!establishBaudRate()) {
            return false;
        }
    }
    return getBootloaderInfo();
}

// ---- bootloader ---------------------------------------------------------------------------

bool NorvBootloader::establishBaudRate() {
    if (Exchanging) {
        return false;
    }
    TxBuffer[0] = SyncByte;
    for (int attempt = 0; attempt < SyncAttempts; ++attempt) {
        if (exchange({.length = 1, .answerBytes = 1, .timeoutMs = SyncMs}) != Outcome::Answered) {
            logLine(QStringLiteral("Baud rate time out"));
        } else if (RxBuffer[0] == SyncByte) {
            logLine(QStringLiteral("Baud rate established"));
            return true;
        } else {
            logLine(QStringLiteral("Bad answer - ") + QString::number(RxBuffer[0]));
        }
    }
    return false;
}

bool NorvBootloader::getBootloaderInfo() {
    if (Exchanging) {
        return false;
    }
    std::memcpy(TxBuffer, InfoRequest, sizeof InfoRequest);
    if (exchange({.length = static_cast<int>(sizeof InfoRequest),
                  .answerBytes = InfoReadBytes,
                  .timeoutMs = InfoMs,
                  .sending = Sending::AfterTimer}) == Outcome::NotSent) {
        return false;
    }

    // Read from the frame however many bytes came, whether or not the wait ended by data.
    BootloaderDetails info;
    const InformationRead read = readInformation(Codec, RxBuffer, RxSize, info);
    if (read == InformationRead::BadCrc) {
        logLine(QStringLiteral("getBootloaderInfo: Bad CRC"));
    }
    if (read != InformationRead::Good) {
        return false;
    }

    BootStart = info.start;
    logLine(QStringLiteral("getBootloaderInfo OK"));
    logLine(QString::asprintf("Boot block size: %04u bytes", unsigned{info.blockSize}));
    logLine(QStringLiteral("Bootloader version ") + info.versionText());
    logLine(QString::asprintf("Bootloader start address %06X", BootStart));
    logLine(QString::asprintf("CRC: %04X", unsigned{info.crc}));
    Host->bootloaderFound(info);

    if (!bootStartValid(BootStart)) {
        logLine(QStringLiteral("Bootloader address error!"));
        return false;
    }
    return true;
}

// ---- erase and write ----------------------------------------------------------------------

bool NorvBootloader::eraseCommand(std::uint32_t address, std::uint8_t pages) {
    if (Exchanging) {
        return false;
    }
    std::uint8_t payload[CommandHeaderSize];
    putCommandHeader(payload, address, pages);
    const int length = Codec.buildFrame(TxBuffer, TxSize, EraseCode, payload, sizeof payload);
    if (length == 0) {
        return false;
    }
    return exchange({.length = length,
                     .answerBytes = EraseAnswerBytes,
                     .timeoutMs = EraseMs,
                     .sending = Sending::Last}) == Outcome::Answered &&
           Codec.checkAnswer(RxBuffer, EraseCode, RxSize);
}

bool NorvBootloader::writeCommand(std::uint32_t address, std::uint8_t blocks,
                                  const std::uint8_t* data) {
    if (Exchanging) {
        return false;
    }
    // The payload is staged where the frame will hold it, so nothing is allocated per command.
    const int dataLength = blocks * BlockSize;
    const int payloadLength = CommandHeaderSize + dataLength;
    if (payloadLength > TxSize - FrameOverhead) {
        return false;
    }
    std::uint8_t* payload = TxBuffer + 2;
    putCommandHeader(payload, address, blocks);
    std::memcpy(payload + CommandHeaderSize, data, dataLength);
    const int length = Codec.buildFrame(TxBuffer, TxSize, WriteCode, payload, payloadLength);
    if (length == 0) {
        return false;
    }
    return exchange({.length = length,
                     .answerBytes = WriteAnswerBytes,
                     .timeoutMs = WriteMs,
                     .sending = Sending::Last}) == Outcome::Answered &&
           answerEndsAt(WriteAnswerEtxIndex) && Codec.checkAnswer(RxBuffer, WriteCode, RxSize);
}

bool NorvBootloader::eraseFlash() {
    if (Exchanging) {
        return false;
    }
    logLine(QStringLiteral("Erasing Flash..."));
    if (!bootStartValid(BootStart)) {
        logLine(QStringLiteral("Bootloader address error!"));
        return false;
    }
    Erase = EraseWalk(BootStart);
    StepProgress report{UpdateStep::Erase, 0, Erase.total()};
    Host->progress(report);
    while (!Erase.finished()) {
        if (!eraseCommand(Erase.address(), Erase.pages())) {
            report.failed = true;
            Host->progress(report);
            return false;
        }
        Erase.advance();
        report.done = Erase.done();
        Host->progress(report);
    }
    logLine(QStringLiteral("Erasing complete..."));
    return true;
}

void NorvBootloader::remapResetVector(std::uint8_t* image) {
    ::remapResetVector(image, BootStart);
}

std::uint32_t NorvBootloader::findImageEnd(const std::uint8_t* image) const {
    return ::findImageEnd(image, BootStart);
}

bool NorvBootloader::writeFlash(std::uint8_t* image) {
    if (Exchanging) {
        return false;
    }
    logLine(QStringLiteral("Writing Flash..."));
    // The remap writes below BootStart and the last command reads up to 3583 bytes past the
    // image end: both stay inside the image only for a start address that passed the check.
    if (!bootStartValid(BootStart)) {
        logLine(QStringLiteral("Bootloader address error!"));
        return false;
    }
    remapResetVector(image);
    const std::uint32_t end = findImageEnd(image);
    StepProgress report{UpdateStep::Write, 0, writeCoverage(end), end};
    Host->progress(report);
    for (std::uint32_t address = 0; address < end; address += WriteCommandBytes) {
        if (!writeCommand(address, WriteCommandBlocks, image + address)) {
            report.failed = true;
            Host->progress(report);
            logLine(QStringLiteral("Writing errror..."));
            return false;
        }
        report.done += WriteCommandBytes;
        Host->progress(report);
    }
    logLine(QStringLiteral("Writing complete..."));
    return true;
}
