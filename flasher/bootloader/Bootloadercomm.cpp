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

std::uint16_t le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

NorvBootloader::NorvBootloader(QObject* owner, FlasherHost* host)
    : Host(host), Timer(new OneShotTimer(owner)), Owner(owner), Comm(new TNorvComm(owner)) {
    Stat.PortName = QStringLiteral("0");
    Stat.BaudText = QStringLiteral("8");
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
    return Stat;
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
    Stat.PortName = name;
    // The component ignores a name it rejects and keeps its previous one; opening that would
    // flash a device nobody named.
    PortNamed = Comm->SetPortNumber(Stat.PortName);
    openPort();
}

void NorvBootloader::openPort() {
    const QByteArray portName = Stat.PortName.toLocal8Bit();
    if (PortNamed && Comm->OpenComm()) {
        if (StatusTarget) {
            StatusTarget->setText(QString::asprintf("%s active", portName.constData()));
        }
        Host->portOpened();
        Comm->ReadComm(RxBuffer, SettleReadBytes);
        Timer->setInterval(SettleMs);
        waitForData();
        Stat.Active = true;
    } else {
        if (StatusTarget) {
            StatusTarget->setText(QString::asprintf("%s not active", portName.constData()));
        }
        Stat.Active = false;
    }
}

void NorvBootloader::setBaudRate(const QString& rate) {
    if (rate == Stat.BaudText) {
        return;
    }
    Stat.BaudText = rate;
    if (!ApplyRateAtOnce || !Comm->GetOpenState()) {
        Comm->SetBaudRate(Stat.BaudText);
        return;
    }
    // The component applies a rate only at open, so a change on an open port reopens it.
    if (!Comm->CloseComm()) {
        Host->WriteStatus(status::BaudRateError);
        Host->Terminate();
        return;
    }
    Comm->SetBaudRate(Stat.BaudText);
    openPort();
}

// ---- timer and waits ----------------------------------------------------------------------

void NorvBootloader::onTimeout() {
    Timer->setInterval(0);
    Stat.TimedOut = true;
    Comm->StopReading();
    wakeEventLoopWait();
}

void NorvBootloader::onDataReady() {
    // A completed read disarms itself, so a hand-over that finds a read armed belongs to an
    // earlier one given up by its time-out; taking it would end the new wait on old bytes.
    if (Stat.Flushing || Comm->GetReadState()) {
        return;
    }
    if (BootloaderMode) {
        Stat.DataArrived = true;
        Timer->setInterval(0);
        wakeEventLoopWait();
        return;
    }
    if (Stat.TwoStage) {
        // A length byte below 3 leaves nothing to complete: the read then takes the rest of the
        // receive buffer, so that whatever follows is swallowed here instead of waiting on the
        // line for a later read, and the time-out ends the wait.
        Comm->ReadComm(RxBuffer + 2, deviceAnswerRest(RxBuffer, RxSize));
        Stat.TwoStage = false;
        return;
    }
    Timer->setInterval(0);
    if (checkDeviceAnswer(RxBuffer, RxSize, Crc8)) {
        Stat.DataArrived = true;
    } else {
        Stat.TimedOut = true;
    }
    wakeEventLoopWait();
}

bool NorvBootloader::waitForData() {
    Stat.TimedOut = false;
    Stat.DataArrived = false;
    waitInEventLoop([this] { return Stat.TimedOut || Stat.DataArrived; });
    return Stat.DataArrived;
}

bool NorvBootloader::waitForFrame(int index) {
    waitForData();
    Timer->setInterval(0);
    if (Stat.DataArrived && RxBuffer[index] == ETX && RxBuffer[index - 1] != DLE) {
        return true;
    }
    if (Stat.TimedOut) {
        Comm->StopReading();
    }
    return false;
}

void NorvBootloader::flushInput() {
    Stat.Flushing = true;
    Stat.TimedOut = false;
    while (!Stat.TimedOut) {
        Timer->setInterval(SettleMs);
        Comm->ReadComm(RxBuffer, SettleReadBytes);
        waitForData();
    }
    Stat.Flushing = false;
}

// ---- application firmware -----------------------------------------------------------------

void NorvBootloader::sendDeviceCommand(std::uint8_t code) {
    const int length = buildDeviceCommand(TxBuffer, code, Crc8);
    Comm->WriteComm(TxBuffer, length);
}

bool NorvBootloader::sendFrame(int length) {
    if (Comm->WriteComm(TxBuffer, length)) {
        return true;
    }
    logLine(QStringLiteral("Write to the port failed"));
    Comm->StopReading();
    Timer->setInterval(0);
    return false;
}

bool NorvBootloader::probeApplication() {
    flushInput();
    sendDeviceCommand(ProbeCode);
    Stat.TimedOut = false;
    Timer->setInterval(DeviceCommandMs);
    Stat.TwoStage = true;
    Comm->ReadComm(RxBuffer, 2);
    return waitForData();
}

bool NorvBootloader::activateBootloader(bool resetByCommand) {
    logLine(QStringLiteral("activateBootloader"));
    if (!Stat.Active) {
        Host->WriteStatus(status::CantOpenPort);
        Host->Terminate();
    }
    if (Host->Terminated()) {
        return false;
    }
    if (resetByCommand) {
        sendDeviceCommand(ResetCode);
        Stat.TimedOut = false;
        Timer->setInterval(DeviceCommandMs);
        Stat.TwoStage = true;
        Comm->ReadComm(RxBuffer, 2);
        if (!waitForData()) {
            Host->WriteStatus(status::ResetError);
            Comm->KillComm();
            Stat.Active = false;
            Host->Terminate();
        }
    }
    if (Host->Terminated()) {
        return false;
    }
    BootloaderMode = true;

    Comm->SetBreak();
    Timer->setInterval(BreakMs);
    waitForData();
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
    TxBuffer[0] = SyncByte;
    for (int attempt = 0; attempt < SyncAttempts; ++attempt) {
        Comm->WriteComm(TxBuffer, 1);
        Comm->ReadComm(RxBuffer, 1);
        Timer->setInterval(SyncMs);
        if (!waitForData()) {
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
    std::memcpy(TxBuffer, InfoRequest, sizeof InfoRequest);
    Timer->setInterval(InfoMs);
    if (!sendFrame(sizeof InfoRequest)) {
        return false;
    }
    Comm->ReadComm(RxBuffer, InfoReadBytes);
    waitForData();

    // Located and checked however many bytes came: unverified bytes never choose what is
    // erased.
    if (!Codec.findFrame(RxBuffer, RxSize)) {
        return false;
    }
    if (!Codec.checkFrameCrc(RxBuffer)) {
        logLine(QStringLiteral("getBootloaderInfo: Bad CRC"));
        return false;
    }
    // A good frame of another length (an old erase answer, say) holds no information.
    if (Codec.FrameEnd - Codec.FrameStart != InfoEtxOffset) {
        return false;
    }

    const std::uint8_t* answer = RxBuffer + Codec.FrameStart;
    BootloaderDetails info;
    info.blockSize = le16(answer + InfoSizeOffset);
    info.versionMajor = answer[InfoVersionOffset];
    info.versionMinor = answer[InfoVersionOffset + 1];
    info.start = le32(answer + InfoStartOffset);
    BootStart = info.start;
    logLine(QStringLiteral("getBootloaderInfo OK"));
    logLine(QString::asprintf("Boot block size: %04u bytes", unsigned{info.blockSize}));
    logLine(QStringLiteral("Bootloader version ") + info.versionText());
    logLine(QString::asprintf("Bootloader start address %06X", BootStart));
    logLine(QString::asprintf("CRC: %04X", unsigned{le16(answer + InfoCrcOffset)}));
    Host->bootloaderFound(info);

    if (!bootStartValid()) {
        logLine(QStringLiteral("Bootloader address error!"));
        return false;
    }
    return true;
}

bool NorvBootloader::bootStartValid() const {
    return BootStart >= PageSize && BootStart <= HighestBootStart && BootStart % PageSize == 0;
}

// ---- erase and write ----------------------------------------------------------------------

bool NorvBootloader::eraseCommand(std::uint32_t address, std::uint8_t pages) {
    std::uint8_t payload[CommandHeaderSize];
    putCommandHeader(payload, address, pages);
    const int length = Codec.buildFrame(TxBuffer, TxSize, EraseCode, payload, sizeof payload);
    if (length == 0) {
        return false;
    }
    // Time-out armed before sending, so that it covers the transmission too.
    Timer->setInterval(EraseMs);
    Comm->ReadComm(RxBuffer, EraseAnswerBytes);
    if (!sendFrame(length)) {
        return false;
    }
    return waitForData() && Codec.checkAnswer(RxBuffer, EraseCode, RxSize);
}

bool NorvBootloader::writeCommand(std::uint32_t address, std::uint8_t blocks,
                                  const std::uint8_t* data) {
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
    Timer->setInterval(WriteMs);
    Comm->ReadComm(RxBuffer, WriteAnswerBytes);
    if (!sendFrame(length)) {
        return false;
    }
    return waitForFrame(WriteAnswerEtxIndex) && Codec.checkAnswer(RxBuffer, WriteCode, RxSize);
}

bool NorvBootloader::eraseFlash() {
    logLine(QStringLiteral("Erasing Flash..."));
    if (!bootStartValid()) {
        logLine(QStringLiteral("Bootloader address error!"));
        return false;
    }
    EraseAddress = static_cast<std::int32_t>(BootStart) - 1;
    PageSize = BlockSize;
    PagesLeft = static_cast<std::uint16_t>(BootStart / PageSize);
    const std::int64_t eraseBytes = std::int64_t{PagesLeft} * PageSize;
    Host->setGaugeMaximum(PagesLeft);
    Host->setGaugePosition(PagesLeft);
    Host->transferProgress({TransferProgress::Step::Erase, 0, eraseBytes});
    while (PagesLeft != 0) {
        // A start address that is not a multiple of 1024 leaves fewer than 16 pages at the
        // bottom; they get one last, shorter command.
        const auto pages = static_cast<std::uint8_t>(std::min<int>(PagesLeft, EraseCommandPages));
        if (!eraseCommand(static_cast<std::uint32_t>(EraseAddress), pages)) {
            return false;
        }
        PagesLeft -= pages;
        EraseAddress -= pages * PageSize;
        Host->setGaugePosition(PagesLeft);
        Host->transferProgress({TransferProgress::Step::Erase,
                                eraseBytes - std::int64_t{PagesLeft} * PageSize, eraseBytes});
        Host->setStepText(
            QString::asprintf("Erasing address: %04X", static_cast<unsigned>(EraseAddress)));
    }
    Host->setStepText(QStringLiteral("Erasing completed!"));
    logLine(QStringLiteral("Erasing complete..."));
    return true;
}

void NorvBootloader::remapResetVector(std::uint8_t* image) {
    std::memcpy(image + BootStart - 4, image, 4);
    const std::uint32_t word = (BootStart + 2) / 2;
    image[0] = static_cast<std::uint8_t>(word);
    image[1] = 0xEF;
    image[2] = static_cast<std::uint8_t>(word >> 8);
    image[3] = static_cast<std::uint8_t>((word >> 16) | 0xF0);
}

std::uint32_t NorvBootloader::findImageEnd(const std::uint8_t* image) const {
    for (std::uint32_t end = BootStart; end > 0; --end) {
        if (image[end - 1] != 0xFF) {
            return end;
        }
    }
    return 0;
}

bool NorvBootloader::writeFlash(std::uint8_t* image) {
    logLine(QStringLiteral("Writing Flash..."));
    // The remap writes below BootStart and the last command reads up to 3583 bytes past the
    // image end: both stay inside the image only for a start address that passed the check.
    if (!bootStartValid()) {
        logLine(QStringLiteral("Bootloader address error!"));
        return false;
    }
    remapResetVector(image);
    const std::uint32_t end = findImageEnd(image);
    // Every command carries a whole 3584 bytes, the last one too.
    const std::int64_t writeBytes =
        (std::int64_t{end} + WriteCommandBytes - 1) / WriteCommandBytes * WriteCommandBytes;
    std::int64_t written = 0;
    Host->setGaugeMaximum(static_cast<int>(end / BlockSize + 1));
    Host->setGaugePosition(0);
    Host->transferProgress({TransferProgress::Step::Write, written, writeBytes});
    for (std::uint32_t address = 0; address < end; address += WriteCommandBytes) {
        Host->setStepText(QString::asprintf("Write address: %04X", address));
        if (!writeCommand(address, WriteCommandBlocks, image + address)) {
            Host->setStepText(QString::asprintf("Error address: %04X", address));
            Host->setGaugePosition(0);
            logLine(QStringLiteral("Writing errror..."));
            return false;
        }
        Host->setGaugePosition(Host->gaugePosition() + WriteCommandBlocks);
        written += WriteCommandBytes;
        Host->transferProgress({TransferProgress::Step::Write, written, writeBytes});
    }
    Host->setStepText(QStringLiteral("Completed!"));
    Host->setGaugePosition(0);
    logLine(QStringLiteral("Writing complete..."));
    return true;
}
