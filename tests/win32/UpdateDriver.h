#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BootloaderSteps.h"
#include "FrameCodec.h"
#include "SerialDevice.h"

// A plain bootloader driver for tests and benchmarks, free of Qt: the exchange of the flasher's
// update run (probe, reset, break, rate change, sync, information, erase, write) with its waits,
// over the flasher's own frames and bootloader steps (BootloaderSteps.h).
// As in the flasher, a receive thread sits in a one-byte read for as long as the port is open,
// so every command goes out while a read is in flight, and it is taken off the port before the
// port closes for the rate change. Each step returns false and leaves a reason.
class UpdateDriver {
public:
    explicit UpdateDriver(std::string portName);
    ~UpdateDriver();
    UpdateDriver(const UpdateDriver&) = delete;
    UpdateDriver& operator=(const UpdateDriver&) = delete;

    // The whole update of `image` (ProgramImageSize bytes; its reset vector is moved below the
    // boot block in place).
    bool run(std::uint8_t* image);
    const std::string& failure() const { return failure_; }
    std::uint32_t bootStart() const { return bootStart_; }

private:
    bool openAt(std::uint32_t baud);
    // Takes the receive thread off the port, then closes it; false when the close failed.
    bool close();
    bool fail(const std::string& why);
    void receive();
    using Clock = std::chrono::steady_clock;
    // The next byte the receive thread has read, waiting until `end`; false when none came.
    bool nextByte(std::uint8_t& byte, Clock::time_point end);
    // Takes up to `count` bytes within `wait`, as a read the flasher gives up on by its timer;
    // the number taken.
    int take(int count, std::chrono::milliseconds wait);
    void flushInput();
    bool deviceCommand(std::uint8_t code);
    bool enterBootloader();
    bool synchronise();
    bool readInformation();
    bool erase();
    bool write(std::uint8_t* image);
    // Reads up to the first ETX that no DLE escapes; the byte count, or 0 without one in time.
    int readFrame(std::chrono::milliseconds wait);
    bool command(std::uint8_t code, const std::uint8_t* payload, int length,
                 std::chrono::milliseconds wait);

    std::string portName_;
    SerialDevice port_;
    FrameCodec codec_;
    std::uint8_t crc8_ = 0;
    std::vector<std::uint8_t> tx_;
    std::vector<std::uint8_t> rx_;
    std::uint32_t bootStart_ = 0;
    std::string failure_;

    std::thread receiver_;
    std::atomic<bool> receiving_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::uint8_t> received_;
};

// The flasher's firmware file as a program image; false when it cannot be read or loaded.
bool loadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& image);
