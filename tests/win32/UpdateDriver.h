#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FrameCodec.h"
#include "SerialDevice.h"

// A plain, single-threaded bootloader driver for tests: the exchange of the flasher's update
// run (probe, reset, break, rate change, sync, information, erase, write) with blocking reads
// instead of the component's receive thread. Each step returns false and leaves a reason.
class UpdateDriver {
public:
    explicit UpdateDriver(std::string portName);

    // The whole update of `image` (ProgramImageSize bytes; its reset vector is moved below the
    // boot block in place).
    bool run(std::uint8_t* image);
    const std::string& failure() const { return failure_; }
    std::uint32_t bootStart() const { return bootStart_; }

private:
    bool openAt(std::uint32_t baud);
    bool fail(const std::string& why);
    void drainInput();
    bool deviceCommand(std::uint8_t code);
    bool enterBootloader();
    bool synchronise();
    bool readInformation();
    bool erase();
    bool write(std::uint8_t* image);
    // Reads up to the first ETX that no DLE escapes; the byte count, or 0 without one in time.
    int readFrame(int timeoutMs);
    bool command(std::uint8_t code, const std::uint8_t* payload, int length, int timeoutMs);

    std::string portName_;
    SerialDevice port_;
    FrameCodec codec_;
    std::uint8_t crc8_ = 0;
    std::vector<std::uint8_t> tx_;
    std::vector<std::uint8_t> rx_;
    std::uint32_t bootStart_ = 0;
    std::string failure_;
};
