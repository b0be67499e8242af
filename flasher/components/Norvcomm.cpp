#include "Norvcomm.h"

#include "EventLoopWait.h"
#include "InputDiscard.h"
#include "PortNames.h"
#include "SerialDevice.h"
#include "TRead.h"
#include "TWrite.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <array>
#include <cstdio>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 10> acceptedRates = {
    "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

// Input and output queue sizes asked of the driver.
constexpr std::uint32_t inputQueue = 32768;
constexpr std::uint32_t outputQueue = 9216;

// A one-byte read returns as soon as a byte is there, or after 100 ms; a write within its bound.
SerialDevice::Timeouts workingTimeouts(std::uint32_t baud) {
    return {15, 0, 100, TNorvComm::WriteTimeoutMultiplierMs(baud),
            TNorvComm::WriteTimeoutConstantMs};
}

// Start bit, eight data bits, parity and two stop bits: the longest character there is.
constexpr std::uint32_t bitsPerCharacter = 12;

// Prefix that Windows needs for device names from COM10 on.
const QString devicePrefix = QStringLiteral("\\\\.\\");

constexpr int logRecordDataBytes = 8;

TNorvComm::TMessageBox& messageBox() {
    static TNorvComm::TMessageBox show = [](const QString& text, const QString& caption) {
        qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
    };
    return show;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A write waits in the event loop where there is one to keep turning: on the application's
// thread. Elsewhere nothing answers the window system anyway, and a plain blocking call is the
// cheapest.
bool writeWaitsInEventLoop() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace

struct TNorvComm::Private {
    QString portNumber = QStringLiteral("COM1");
    QString baudRate = QStringLiteral("4800");
    ::dataBits dataBits = dataBits::DB8;
    ::parity parity = parity::prNone;
    ::stopBits stopBits = stopBits::SB1;
    bool logState = false;

    bool open = false;
    std::uint8_t directNumber = 0;
    ErrorCode lastError = NoError;

    // Declared before the threads, which use it, so that it outlives them.
    SerialDevice device;
    std::unique_ptr<TRead> thread;
    // Made by the first write that waits in the event loop, kept until the component goes.
    std::unique_ptr<TWrite> writer;
    bool writing = false;

    std::unique_ptr<std::FILE, FileCloser> log;
    // Buffer of the latest request, for the read record of the log.
    std::uint8_t* readBuffer = nullptr;

    std::int64_t bytesSent = 0;
    // Read by receive threads that have ended.
    std::int64_t bytesReceivedBefore = 0;

    void closeLog() { log.reset(); }
    // Called before the device closes: a close asked for by an event handled during a write's
    // wait would otherwise pull the device from under the write thread.
    void letWriteEnd() {
        if (writer) {
            writer->waitIdle();
        }
    }
    bool writeToDevice(const std::uint8_t* data, std::size_t count) {
        if (!writeWaitsInEventLoop()) {
            return device.write(data, count);
        }
        if (!writer) {
            writer = std::make_unique<TWrite>(&device);
        }
        // The caller sees a blocking call: what the user does meanwhile is dropped, not acted on
        // once the write has ended.
        const InputDiscard noInput;
        return writer->write(data, count);
    }
    void writeLog(std::string_view tag, const std::uint8_t* data, std::size_t count) {
        std::fwrite(tag.data(), 1, tag.size(), log.get());
        if (count > 0) {
            std::fwrite(data, 1, count, log.get());
        }
        std::fputc('\n', log.get());
    }
};

std::uint32_t TNorvComm::WriteTimeoutMultiplierMs(std::uint32_t baud) {
    return baud == 0 ? 0 : (bitsPerCharacter * 1000 + baud - 1) / baud;
}

std::uint32_t TNorvComm::WriteBoundMs(std::uint32_t baud, int count) {
    return WriteTimeoutConstantMs +
           WriteTimeoutMultiplierMs(baud) * static_cast<std::uint32_t>(count);
}

TNorvComm::TNorvComm(QObject* owner) : QObject(owner), d(std::make_unique<Private>()) {}

TNorvComm::~TNorvComm() {
    KillComm();
}

QString TNorvComm::PortNumber() const {
    return d->portNumber;
}

bool TNorvComm::SetPortNumber(const QString& name) {
    const int number = portnames::comNumber(name.toStdString());
    if (number == 0) {
        return false;
    }
    d->portNumber = name;
    d->directNumber = static_cast<std::uint8_t>(number - 1);
    if (d->directNumber > 8) {
        d->portNumber = devicePrefix + name;
    }
    return true;
}

QString TNorvComm::BaudRate() const {
    return d->baudRate;
}

void TNorvComm::SetBaudRate(const QString& rate) {
    const std::string text = rate.toStdString();
    for (std::string_view accepted : acceptedRates) {
        if (text == accepted) {
            d->baudRate = rate;
            return;
        }
    }
}

dataBits TNorvComm::DataBits() const {
    return d->dataBits;
}
void TNorvComm::SetDataBits(dataBits value) {
    d->dataBits = value;
}
parity TNorvComm::Parity() const {
    return d->parity;
}
void TNorvComm::SetParity(parity value) {
    d->parity = value;
}
stopBits TNorvComm::StopBits() const {
    return d->stopBits;
}
void TNorvComm::SetStopBits(stopBits value) {
    d->stopBits = value;
}
bool TNorvComm::LogState() const {
    return d->logState;
}

void TNorvComm::SetLogState(bool value) {
    d->closeLog();
    d->logState = value;
    if (value) {
        d->log.reset(std::fopen("NorvComm.log", "wb"));
    }
}

bool TNorvComm::OpenComm() {
    if (d->open) {
        d->lastError = AlreadyOpen;
        return false;
    }
    SerialDevice& device = d->device;
    if (!device.open(d->directNumber + 1)) {
        d->lastError = CannotOpen;
        return false;
    }

    SerialDevice::LineSettings line;
    line.baudRate = d->baudRate.toUInt();
    line.dataBits = 5 + static_cast<int>(d->dataBits);
    line.parity = static_cast<SerialDevice::Parity>(d->parity);
    line.stopBits = static_cast<SerialDevice::StopBits>(d->stopBits);

    ErrorCode failure = NoError;
    switch (device.configure(line)) {
        case SerialDevice::ConfigureResult::ReadFailed:
            failure = GetLineFailed;
            break;
        case SerialDevice::ConfigureResult::WriteFailed:
            failure = SetLineFailed;
            break;
        case SerialDevice::ConfigureResult::Done:
            if (!device.setQueueSizes(inputQueue, outputQueue)) {
                failure = QueueSizesFailed;
            } else if (!device.saveTimeouts()) {
                failure = GetTimeoutsFailed;
            } else if (!device.setTimeouts(workingTimeouts(line.baudRate))) {
                failure = SetTimeoutsFailed;
            }
            break;
    }
    if (failure != NoError) {
        d->lastError = failure;
        device.close();
        return false;
    }

    if (!d->thread) {
        d->thread = std::make_unique<TRead>(this, &device);
        d->thread->start(QThread::HighestPriority);
    } else {
        d->thread->wake();
    }
    d->open = true;
    device.watchTransmitEmpty();
    return true;
}

bool TNorvComm::CloseComm() {
    if (!d->open) {
        d->lastError = CloseNotOpen;
        return false;
    }
    d->closeLog();
    d->thread->park();
    d->letWriteEnd();
    if (!d->device.close()) {
        messageBox()(QStringLiteral("Ich kann COMM nicht schließen!"), QStringLiteral("Fehler"));
        d->lastError = CloseFailed;
        return false;
    }
    d->open = false;
    return true;
}

void TNorvComm::KillComm() {
    d->closeLog();
    if (d->thread) {
        // Ending drops a pending hand-over, so the thread leaves within one pass (one read or
        // one pause) without the main thread having to run anything; only then is the device
        // closed, so no read is ever in flight on a closed device.
        d->thread->end();
        d->thread->wait();
        d->letWriteEnd();
        if (d->open) {
            d->device.restoreTimeouts();
            d->device.close();
        }
        d->bytesReceivedBefore += d->thread->received();
        d->thread.reset();
    }
    d->open = false;
}

bool TNorvComm::WriteComm(const std::uint8_t* data, int count) {
    if (!d->open) {
        d->lastError = NotOpen;
        return false;
    }
    // A write asked for by an event handled while another one waits would interleave its bytes
    // with that one's.
    if (count < 0 || d->writing) {
        return false;
    }
    const WaitInFlight inFlight(d->writing);
    const auto size = static_cast<std::size_t>(count);
    if (d->log) {
        d->writeLog("W-", data, size);
    }
    if (!d->writeToDevice(data, size)) {
        return false;
    }
    d->bytesSent += count;
    return true;
}

std::int64_t TNorvComm::BytesSent() const {
    return d->bytesSent;
}

std::int64_t TNorvComm::BytesReceived() const {
    return d->bytesReceivedBefore + (d->thread ? d->thread->received() : 0);
}

bool TNorvComm::FlushWriteBuffer() {
    if (!d->open) {
        d->lastError = NotOpen;
        return false;
    }
    return d->device.flush();
}

bool TNorvComm::SetBreak() {
    return d->device.setBreak();
}
bool TNorvComm::ClearBreak() {
    return d->device.clearBreak();
}
bool TNorvComm::EscapeComm(unsigned int function) {
    return d->device.escape(function);
}

std::uint8_t TNorvComm::GetLastError() {
    const ErrorCode code = d->lastError;
    d->lastError = NoError;
    return code;
}

bool TNorvComm::GetOpenState() const {
    return d->open;
}
std::uint8_t TNorvComm::GetDirectNumber() const {
    return d->directNumber;
}
int TNorvComm::SystemError() const {
    return d->device.lastSystemError();
}

bool TNorvComm::ReadComm(std::uint8_t* destination, int count) {
    if (!d->open) {
        d->lastError = NotOpen;
        return false;
    }
    if (destination == nullptr || count < 1) {
        return false;
    }
    d->readBuffer = destination;
    d->thread->arm(destination, count);
    return true;
}

void TNorvComm::StopReading() {
    if (d->thread) {
        d->thread->disarm();
    }
}

bool TNorvComm::GetReadState() {
    return d->thread && d->thread->armed();
}

void TNorvComm::DataReady() {
    if (d->log && d->readBuffer != nullptr) {
        d->writeLog("R-", d->readBuffer, logRecordDataBytes);
    }
    if (OnDataReady) {
        OnDataReady(this);
    }
}

void TNorvComm::OnTrans() {
    if (OnDataSended) {
        OnDataSended(this);
    }
}

bool TNorvComm::WaitForEndOfTransmission(int) {
    if (!d->open) {
        d->lastError = NotOpen;
        return false;
    }
    return d->device.waitForEndOfTransmission();
}

const TRead* TNorvComm::receiveThread() const {
    return d->thread.get();
}

void TNorvComm::SetMessageBox(TMessageBox show) {
    messageBox() = std::move(show);
}
