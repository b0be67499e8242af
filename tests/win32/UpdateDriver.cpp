/*
 * Runs one firmware update over a serial port, with two threads sharing a byte queue. The receive
 * thread puts each byte it reads into received_ under mutex_, and the calling thread takes them
 * out through nextByte, on which the timed reads are built. Commands are assembled in tx_ and
 * answers gathered in rx_, so each answer overwrites the one before. The steps depend on their
 * order: the bootloader is entered at 19200 baud and spoken to at 57600, and the information
 * answer gives the boot start that erase and write work from.
 */
#include "UpdateDriver.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "FirmwareImage.h"
#include "PortSetup.h"

namespace {

using std::chrono::milliseconds;

// The flasher's waits (FrameCodec.h) as durations.
constexpr milliseconds SettleTime{SettleMs};
constexpr milliseconds DeviceCommandTime{DeviceCommandMs};
constexpr milliseconds BreakTime{BreakMs};
constexpr milliseconds SyncTime{SyncMs};
constexpr milliseconds InfoTime{InfoMs};
constexpr milliseconds EraseTime{EraseMs};
constexpr milliseconds WriteTime{WriteMs};

}  // namespace

UpdateDriver::UpdateDriver(std::string portName)
    : portName_(std::move(portName)), tx_(TxBufferSize), rx_(RxBufferSize) {}

UpdateDriver::~UpdateDriver() {
    close();
}

// Returns false so that a step can record its reason, close the port and leave in one statement.
bool UpdateDriver::fail(const std::string& why) {
    failure_ = why;
    close();
    return false;
}

bool UpdateDriver::openAt(std::uint32_t baud) {
    const std::string failed = openLikeComponent(
        port_, portName_, {baud, 8, SerialDevice::Parity::None, SerialDevice::StopBits::One});
    if (!failed.empty()) {
        return fail("cannot open: " + failed);
    }
    // Set before the thread starts, since receive() would otherwise see false and end at once.
    receiving_ = true;
    receiver_ = std::thread([this] { receive(); });
    // Whatever arrives while the line settles lands in rx_ and is dropped.
    take(SettleReadBytes, SettleTime);
    return true;
}

bool UpdateDriver::close() {
    if (receiver_.joinable()) {
        // The read in flight ends at once; only then may the port close under it.
        receiving_ = false;
        port_.cancelReads();
        receiver_.join();
    }
    const std::lock_guard guard(mutex_);
    // Bytes from before the close must not pass for answers after the next open. A port that is
    // not open counts as closed, so calling this twice does no harm.
    received_.clear();
    return !port_.isOpen() || port_.close();
}

void UpdateDriver::receive() {
    while (receiving_) {
        std::uint8_t byte = 0;
        // Read without holding mutex_, so the other thread can empty the queue while this read
        // waits.
        const int got = port_.readByte(byte);
        if (got == 1) {
            const std::lock_guard guard(mutex_);
            received_.push_back(byte);
            arrived_.notify_all();
        } else if (got < 0) {
            // A failing read may return at once; the pause keeps the loop from spinning.
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
}

bool UpdateDriver::nextByte(std::uint8_t& byte, Clock::time_point end) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the deadline counts, so a byte already queued is handed over
    // even when `end` has passed.
    if (!arrived_.wait_until(lock, end, [this] { return !received_.empty(); })) {
        return false;
    }
    byte = received_.front();
    received_.pop_front();
    return true;
}

int UpdateDriver::take(int count, milliseconds wait) {
    // One deadline covers the whole read and does not restart with each byte.
    const auto end = Clock::now() + wait;
    int taken = 0;
    std::uint8_t byte = 0;
    while (taken < count) {
        if (!nextByte(byte, end)) {
            break;
        }
        rx_[static_cast<std::size_t>(taken++)] = byte;
    }
    return taken;
}

void UpdateDriver::flushInput() {
    // A full read means more may be queued, so only a short one ends the loop.
    while (take(SettleReadBytes, SettleTime) == SettleReadBytes) {
    }
}

int UpdateDriver::readFrame(milliseconds wait) {
    const auto end = Clock::now() + wait;
    int count = 0;
    std::uint8_t byte = 0;
    while (count < RxBufferSize) {
        if (!nextByte(byte, end)) {
            return 0;
        }
        rx_[static_cast<std::size_t>(count++)] = byte;
        if (byte == ETX && count > 1 && rx_[static_cast<std::size_t>(count - 2)] != DLE) {
            return count;
        }
    }
    return 0;
}

bool UpdateDriver::deviceCommand(std::uint8_t code) {
    const int length = buildDeviceCommand(tx_.data(), code, crc8_);
    if (!port_.write(tx_.data(), static_cast<std::size_t>(length))) {
        return false;
    }
    // Code, total length, payload, CRC-8.
    const auto end = Clock::now() + DeviceCommandTime;
    int count = 0;
    // Two bytes are enough to learn the length, and the second then replaces this total: a 5 there
    // makes the loop read three more, while a 0 or 1 is raised to 2 and ends it.
    int total = 2;
    std::uint8_t byte = 0;
    while (count < total) {
        if (!nextByte(byte, end)) {
            break;
        }
        rx_[static_cast<std::size_t>(count++)] = byte;
        if (count == 2) {
            total = std::max(2, static_cast<int>(byte));
        }
    }
    return count == total && rx_[0] == code && checkDeviceAnswer(rx_.data(), count, crc8_);
}

bool UpdateDriver::enterBootloader() {
    // Stale bytes would otherwise be read as the start of the probe's answer.
    flushInput();
    if (!deviceCommand(ProbeCode)) {
        return fail("no answer to the probe");
    }
    if (!deviceCommand(ResetCode)) {
        return fail("no answer to the reset command");
    }
    if (!port_.setBreak()) {
        return fail("break not set");
    }
    std::this_thread::sleep_for(BreakTime);
    if (!port_.clearBreak()) {
        return fail("break not cleared");
    }
    // A new rate takes a close and a new open, as in the flasher.
    if (!close()) {
        return fail("close failed");
    }
    return openAt(57600);
}

bool UpdateDriver::synchronise() {
    for (int attempt = 0; attempt < SyncAttempts; ++attempt) {
        // Set anew for each attempt because nextByte overwrites it. A wrong reply uses up the
        // attempt just as silence does.
        std::uint8_t byte = SyncByte;
        if (!port_.write(&byte, 1)) {
            return fail("sync byte not written");
        }
        if (nextByte(byte, Clock::now() + SyncTime) && byte == SyncByte) {
            return true;
        }
    }
    return fail("no sync");
}

bool UpdateDriver::readInformation() {
    if (!port_.write(InfoRequest, sizeof InfoRequest)) {
        return fail("information request not written");
    }
    const int count = take(InfoReadBytes, InfoTime);
    InformationAnswer answer;
    if (count == 0 ||
        ::readInformation(codec_, rx_.data(), count, answer) != InformationRead::Good) {
        return fail("no good information answer (" + std::to_string(count) + " bytes)");
    }
    bootStart_ = answer.start;
    if (!bootStartValid(bootStart_)) {
        return fail("boot start out of range");
    }
    return true;
}

bool UpdateDriver::command(std::uint8_t code, const std::uint8_t* payload, int length,
                           milliseconds wait) {
    const int frame = codec_.buildFrame(tx_.data(), TxBufferSize, code, payload, length);
    if (frame == 0 || !port_.write(tx_.data(), static_cast<std::size_t>(frame))) {
        return false;
    }
    const int count = readFrame(wait);
    return count > 0 && codec_.checkAnswer(rx_.data(), code, count);
}

bool UpdateDriver::erase() {
    for (EraseWalk walk(bootStart_); !walk.finished(); walk.advance()) {
        std::uint8_t payload[CommandHeaderSize];
        putCommandHeader(payload, walk.address(), walk.pages());
        if (!command(EraseCode, payload, sizeof payload, EraseTime)) {
            return fail("erase at " + std::to_string(walk.address()) + " not answered");
        }
    }
    return true;
}

bool UpdateDriver::write(std::uint8_t* image) {
    // Changes the image, so it comes before the search for its end.
    remapResetVector(image, bootStart_);
    const std::uint32_t end = findImageEnd(image, bootStart_);
    std::vector<std::uint8_t> payload(CommandHeaderSize + WriteCommandBytes);
    for (std::uint32_t address = 0; address < end; address += WriteCommandBytes) {
        putCommandHeader(payload.data(), address, WriteCommandBlocks);
        // Copies a whole block even when `end` falls inside it: an end one byte past the first
        // block gives two full writes. The image must therefore be readable up to the next block
        // boundary.
        std::memcpy(payload.data() + CommandHeaderSize, image + address, WriteCommandBytes);
        if (!command(WriteCode, payload.data(), static_cast<int>(payload.size()), WriteTime)) {
            return fail("write at " + std::to_string(address) + " not answered");
        }
    }
    return true;
}

bool UpdateDriver::run(std::uint8_t* image) {
    // Stops at the first step that fails; that step has already set failure_ and closed the port.
    if (!openAt(19200) || !enterBootloader() || !synchronise() || !readInformation() || !erase() ||
        !write(image)) {
        return false;
    }
    return close() || fail("close failed");
}

bool loadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& image) {
    std::vector<std::string> text;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        text.push_back(line);
    }
    // Pointers are taken only once `text` is complete, since a growing vector moves its strings
    // and would leave them dangling.
    std::vector<const char*> lines;
    for (const std::string& line : text) {
        lines.push_back(line.c_str());
    }
    image.assign(ProgramImageSize, 0xFF);
    return !lines.empty() &&
           LoadProgramImage(image.data(), lines.data(), static_cast<int>(lines.size()));
}
