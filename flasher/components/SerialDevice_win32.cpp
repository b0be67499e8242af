#include "SerialDevice_win32.h"

#include "SerialDevice.h"

#include <atomic>
#include <string>

// The port is opened for overlapped I/O: Windows serialises every call on a handle opened
// without it, so a write would wait for the receive thread's read to time out. Each direction
// has its own completion record and event, and each call waits for its own record, which keeps
// the interface blocking.
struct SerialDevice::Platform {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Passed to every write; its event is manual-reset and starts signalled.
    OVERLAPPED writeRecord{};
    // Passed to every read, with the cell the driver reads into: a read that ends late can
    // only ever write there, never into a caller's variable.
    OVERLAPPED readRecord{};
    BYTE readCell = 0;
    std::atomic<bool> readsCancelled{false};
    COMMTIMEOUTS saved{};
    // Set by the receive thread's reads as well as by the main thread.
    std::atomic<DWORD> lastError{0};
};

namespace serialwin32 {

SystemCalls& systemCalls() {
    static SystemCalls calls;
    return calls;
}

}  // namespace serialwin32

namespace {

BYTE parityOf(SerialDevice::Parity parity) {
    switch (parity) {
        case SerialDevice::Parity::Odd:
            return ODDPARITY;
        case SerialDevice::Parity::Even:
            return EVENPARITY;
        default:
            return NOPARITY;
    }
}

BYTE stopBitsOf(SerialDevice::StopBits stopBits) {
    switch (stopBits) {
        case SerialDevice::StopBits::OneAndHalf:
            return ONE5STOPBITS;
        case SerialDevice::StopBits::Two:
            return TWOSTOPBITS;
        default:
            return ONESTOPBIT;
    }
}

// The driver keeps whatever the previous user of the port left in these fields. Software flow
// control would swallow 0x11 and 0x13 in binary frames (and stop our output at 0x13), NUL
// stripping drops 0x00, the error character replaces bytes, CTS or DSR flow control with no
// write time-out blocks a write for ever on a line that does not drive them, DSR sensitivity
// drops input, and abort-on-error fails every call after a line error until it is cleared.
// DTR and RTS keep their handling, since changing the modem lines at open can reset a board
// wired to them; only their handshake modes, which are input flow control, become plain "on",
// the level a handshake holds them at while the input queue has room.
void makeRaw(DCB& dcb, SerialDevice::Parity parity) {
    dcb.fBinary = TRUE;
    dcb.fParity = parity != SerialDevice::Parity::None;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Whatever the previous program left here is refused by Windows when the two characters are
    // equal, which would read as a port that cannot be opened.
    dcb.XonChar = serialwin32::XonCharacter;
    dcb.XoffChar = serialwin32::XoffCharacter;
    dcb.XonLim = serialwin32::XonLimit;
    dcb.XoffLim = serialwin32::XoffLimit;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
    }
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
}

// A failed call's own error, kept for the messages that name it.
bool kept(BOOL succeeded, std::atomic<DWORD>& lastError) {
    if (!succeeded) {
        lastError = GetLastError();
    }
    return succeeded != FALSE;
}

// After a failed read or write: takes a line error off the port, so that it cannot hold up
// the calls that follow.
void clearLineError(HANDLE handle) {
    DWORD errors = 0;
    ClearCommError(handle, &errors, nullptr);
}

}  // namespace

SerialDevice::SerialDevice() : p(std::make_unique<Platform>()) {
    p->writeRecord.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    p->readRecord.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

SerialDevice::~SerialDevice() {
    close();
    for (HANDLE event : {p->writeRecord.hEvent, p->readRecord.hEvent}) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
}

bool SerialDevice::open(int number) {
    // One form for every number, so that no name depends on a DOS device alias.
    // Without its events no overlapped call could be waited for.
    if (p->handle != INVALID_HANDLE_VALUE || number < 1 || number > 256 ||
        p->writeRecord.hEvent == nullptr || p->readRecord.hEvent == nullptr) {
        return false;
    }
    const std::string device = "\\\\.\\COM" + std::to_string(number);
    p->handle = serialwin32::systemCalls().createFile(
        device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING, nullptr);
    if (p->handle == INVALID_HANDLE_VALUE) {
        p->lastError = GetLastError();
        return false;
    }
    p->readsCancelled = false;
    return true;
}

int SerialDevice::lastSystemError() const {
    return static_cast<int>(p->lastError.load());
}

bool SerialDevice::isOpen() const {
    return p->handle != INVALID_HANDLE_VALUE;
}

SerialDevice::ConfigureResult SerialDevice::configure(const LineSettings& settings) {
    // The preset only matters to drivers that fill the record partly.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!isOpen() ||
        !kept(serialwin32::systemCalls().getCommState(p->handle, &dcb), p->lastError)) {
        return ConfigureResult::ReadFailed;
    }
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = parityOf(settings.parity);
    dcb.StopBits = stopBitsOf(settings.stopBits);
    makeRaw(dcb, settings.parity);
    if (!kept(serialwin32::systemCalls().setCommState(p->handle, &dcb), p->lastError)) {
        return ConfigureResult::WriteFailed;
    }
    return ConfigureResult::Done;
}

bool SerialDevice::setQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) {
    return isOpen() &&
           kept(serialwin32::systemCalls().setupComm(p->handle, inputBytes, outputBytes),
                p->lastError);
}

bool SerialDevice::saveTimeouts() {
    return isOpen() && kept(GetCommTimeouts(p->handle, &p->saved), p->lastError);
}

bool SerialDevice::setTimeouts(const Timeouts& timeouts) {
    COMMTIMEOUTS working{};
    working.ReadIntervalTimeout = timeouts.readInterval;
    working.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    working.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    working.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    working.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    return isOpen() &&
           kept(serialwin32::systemCalls().setCommTimeouts(p->handle, &working), p->lastError);
}

bool SerialDevice::restoreTimeouts() {
    return isOpen() &&
           kept(serialwin32::systemCalls().setCommTimeouts(p->handle, &p->saved), p->lastError);
}

bool SerialDevice::watchTransmitEmpty() {
    return isOpen() && kept(SetCommMask(p->handle, EV_TXEMPTY), p->lastError);
}

int SerialDevice::readByte(std::uint8_t& byte) {
    if (!isOpen()) {
        return -1;
    }
    if (p->readsCancelled) {
        return 0;
    }
    OVERLAPPED& record = p->readRecord;
    record.Offset = 0;
    record.OffsetHigh = 0;
    if (!ReadFile(p->handle, &p->readCell, 1, nullptr, &record)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            p->lastError = GetLastError();
            clearLineError(p->handle);
            return -1;
        }
        // A cancel that came between the check above and the start of this read found nothing
        // to cancel; it is honoured here instead.
        if (p->readsCancelled) {
            CancelIoEx(p->handle, &record);
        }
    }
    // The time-outs end the read, so this wait is at most one read time-out; the record and
    // the cell are free again once it returns.
    DWORD got = 0;
    if (!GetOverlappedResult(p->handle, &record, &got, TRUE)) {
        // A read that its time-outs ended is done with no byte. Windows reports it so; Wine
        // reports it as failed with the time-out's own code.
        const DWORD error = GetLastError();
        if (error == ERROR_TIMEOUT || (p->readsCancelled && error == ERROR_OPERATION_ABORTED)) {
            return 0;
        }
        p->lastError = error;
        clearLineError(p->handle);
        return -1;
    }
    if (got != 1) {
        return 0;
    }
    byte = p->readCell;
    return 1;
}

void SerialDevice::cancelReads() {
    p->readsCancelled = true;
    if (isOpen()) {
        CancelIoEx(p->handle, &p->readRecord);
    }
}

bool SerialDevice::write(const std::uint8_t* data, std::size_t count) {
    if (!isOpen()) {
        return false;
    }
    OVERLAPPED& record = p->writeRecord;
    record.Offset = 0;
    record.OffsetHigh = 0;
    DWORD written = 0;
    if (!WriteFile(p->handle, data, static_cast<DWORD>(count), nullptr, &record) &&
        GetLastError() != ERROR_IO_PENDING) {
        p->lastError = GetLastError();
        clearLineError(p->handle);
        return false;
    }
    // The write time-outs end a write the device does not take: Windows reports it as done with
    // fewer bytes, Wine as failed with ERROR_TIMEOUT. Both are a failed write.
    if (!serialwin32::systemCalls().getOverlappedResult(p->handle, &record, &written, TRUE)) {
        p->lastError = GetLastError();
        clearLineError(p->handle);
        return false;
    }
    if (written != count) {
        p->lastError = ERROR_TIMEOUT;
        clearLineError(p->handle);
        return false;
    }
    return true;
}

bool SerialDevice::waitForEndOfTransmission() {
    if (!isOpen()) {
        return false;
    }
    while (p->writeRecord.Internal == STATUS_PENDING) {
        WaitForSingleObject(p->writeRecord.hEvent, INFINITE);
    }
    return true;
}

bool SerialDevice::flush() {
    return isOpen() && FlushFileBuffers(p->handle);
}

bool SerialDevice::setBreak() {
    return isOpen() && SetCommBreak(p->handle);
}

bool SerialDevice::clearBreak() {
    return isOpen() && ClearCommBreak(p->handle);
}

bool SerialDevice::escape(unsigned function) {
    return isOpen() && EscapeCommFunction(p->handle, function);
}

bool SerialDevice::close() {
    if (!isOpen()) {
        return false;
    }
    const HANDLE handle = p->handle;
    p->handle = INVALID_HANDLE_VALUE;
    return CloseHandle(handle);
}

std::intptr_t SerialDevice::nativeHandle() const {
    return reinterpret_cast<std::intptr_t>(p->handle);
}
