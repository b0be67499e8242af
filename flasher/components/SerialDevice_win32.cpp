#include "SerialDevice.h"

#include <windows.h>

#include "PortNames.h"

struct SerialDevice::Platform {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Passed to every write; its event is manual-reset and starts signalled.
    OVERLAPPED writeRecord{};
    COMMTIMEOUTS saved{};
};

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

}  // namespace

SerialDevice::SerialDevice() : p(std::make_unique<Platform>()) {
    p->writeRecord.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

SerialDevice::~SerialDevice() {
    close();
    if (p->writeRecord.hEvent != nullptr) {
        CloseHandle(p->writeRecord.hEvent);
    }
}

bool SerialDevice::open(const std::string& portName) {
    // Only COM names: any other text would open whatever file or device it happens to name.
    if (p->handle != INVALID_HANDLE_VALUE || portnames::comNumberOfDeviceName(portName) == 0) {
        return false;
    }
    p->handle =
        CreateFileA(portName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING, nullptr);
    return p->handle != INVALID_HANDLE_VALUE;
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
    if (!isOpen() || !GetCommState(p->handle, &dcb)) {
        return ConfigureResult::ReadFailed;
    }
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = parityOf(settings.parity);
    dcb.StopBits = stopBitsOf(settings.stopBits);
    if (!SetCommState(p->handle, &dcb)) {
        return ConfigureResult::WriteFailed;
    }
    return ConfigureResult::Done;
}

bool SerialDevice::setQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) {
    return isOpen() && SetupComm(p->handle, inputBytes, outputBytes);
}

bool SerialDevice::saveTimeouts() {
    return isOpen() && GetCommTimeouts(p->handle, &p->saved);
}

bool SerialDevice::setTimeouts(const Timeouts& timeouts) {
    COMMTIMEOUTS working{};
    working.ReadIntervalTimeout = timeouts.readInterval;
    working.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    working.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    working.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    working.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    return isOpen() && SetCommTimeouts(p->handle, &working);
}

bool SerialDevice::restoreTimeouts() {
    return isOpen() && SetCommTimeouts(p->handle, &p->saved);
}

bool SerialDevice::watchTransmitEmpty() {
    return isOpen() && SetCommMask(p->handle, EV_TXEMPTY);
}

int SerialDevice::readByte(std::uint8_t& byte) {
    DWORD got = 0;
    if (!isOpen() || !ReadFile(p->handle, &byte, 1, &got, nullptr)) {
        return -1;
    }
    return got == 1 ? 1 : 0;
}

bool SerialDevice::write(const std::uint8_t* data, std::size_t count) {
    if (!isOpen()) {
        return false;
    }
    // The handle is synchronous, so the call returns once the driver has taken the block.
    DWORD written = 0;
    return WriteFile(p->handle, data, static_cast<DWORD>(count), &written, &p->writeRecord);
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
