#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One serial device, opened exclusively. Free of Qt so that it builds for every platform on its
// own; one implementation file per platform. Every call returns the platform's success and
// fails on a device that is not open.
//
// Thread use: the receive thread calls readByte while another thread writes (the main thread, or
// the component's write thread for it) and the main thread may break, flush or cancel reads;
// open, configure, set time-outs and close run only while no read or write is in flight.
class SerialDevice {
public:
    enum class Parity : std::uint8_t { None, Odd, Even };
    enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

    struct LineSettings {
        std::uint32_t baudRate = 9600;
        int dataBits = 8;  // 5..8
        Parity parity = Parity::None;
        StopBits stopBits = StopBits::One;
    };

    // In milliseconds, with the meaning of the Windows time-out record.
    struct Timeouts {
        std::uint32_t readInterval = 0;
        std::uint32_t readTotalMultiplier = 0;
        std::uint32_t readTotalConstant = 0;
        std::uint32_t writeTotalMultiplier = 0;
        std::uint32_t writeTotalConstant = 0;
    };

    enum class ConfigureResult { Done, ReadFailed, WriteFailed };

    // Function codes of escape(), with their Windows values.
    enum EscapeFunction : unsigned {
        SetXoff = 1,
        SetXon = 2,
        SetRts = 3,
        ClearRts = 4,
        SetDtr = 5,
        ClearDtr = 6,
        ResetDevice = 7,
        SetBreakState = 8,
        ClearBreakState = 9,
    };

    SerialDevice();
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens COM port `comNumber` (1..256, as the port-name rule parsed it) for reading and
    // writing, with no sharing: a port that another opener holds fails, and so does a number
    // without a device on this system.
    bool open(int comNumber);
    // The system's code for why the last open, read or write failed (errno, GetLastError); 0
    // before any failure. A port that another program holds is EBUSY on POSIX and access denied on
    // Windows.
    int lastSystemError() const;
    bool isOpen() const;

    // Reads the driver's line settings, changes rate, data bits, parity and stop bits, makes
    // the line raw (binary, no flow control, nothing dropped, replaced or translated, whatever
    // the previous user of the port left) and writes them back. The modem lines keep their
    // levels.
    ConfigureResult configure(const LineSettings& settings);
    bool setQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes);

    // Remembers the device's time-outs as found, so that restoreTimeouts can put them back.
    bool saveTimeouts();
    bool setTimeouts(const Timeouts& timeouts);
    bool restoreTimeouts();

    // Selects transmit-buffer-empty as the event to watch; nothing waits for it.
    bool watchTransmitEmpty();

    // One byte under the read time-outs: 1 with a byte, 0 with none, -1 on failure. It never
    // holds up a write, break or flush that another thread makes meanwhile.
    int readByte(std::uint8_t& byte);
    // Ends a read in flight on another thread at once (it returns 0), and every later read
    // returns 0 at once until the device is opened again. Called before the reader is taken off
    // the device, so that it does not wait out the read time-out.
    void cancelReads();
    // Blocks until the whole block has been handed to the driver, at most as long as the write
    // time-outs allow (their constant plus their multiplier per byte; both 0: no bound). A write
    // that the bound ends, or that the driver took only in part, fails.
    bool write(const std::uint8_t* data, std::size_t count);
    // Waits while the last write is still pending on the platform.
    bool waitForEndOfTransmission();
    bool flush();
    bool setBreak();
    bool clearBreak();
    bool escape(unsigned function);
    bool close();

    // The platform's handle of the open device (a Windows HANDLE, a POSIX descriptor), for
    // checks of how it was opened.
    std::intptr_t nativeHandle() const;

private:
    struct Platform;
    std::unique_ptr<Platform> p;
};
