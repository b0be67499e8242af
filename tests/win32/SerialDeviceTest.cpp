// The Win32 serial device against a pseudo-terminal that the native peer holds: the peer sees
// what reaches the far end of the line, this side what the device calls return.

#include <gtest/gtest.h>

#include <windows.h>
// Needs the types of windows.h.
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "AnotherProgram.h"
#include "Peer.h"
#include "PortSetup.h"
#include "SerialDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
using Line = SerialDevice::LineSettings;
using Parity = SerialDevice::Parity;
using StopBits = SerialDevice::StopBits;

const Line line57600{57600, 8, Parity::None, StopBits::One};

std::string port() {
    return runSetting("KIT_PORT", "COM5");
}

std::string prefixedPort() {
    return runSetting("KIT_PREFIXED_PORT", "\\\\.\\COM12");
}

TEST(SerialDevice, OpensByEitherNameFormAndReleasesTheTerminalOnClose) {
    for (const std::string& name : {port(), prefixedPort()}) {
        SCOPED_TRACE(name);
        SerialDevice device;
        ASSERT_TRUE(openByName(device, name));
        EXPECT_TRUE(device.isOpen());
        EXPECT_FALSE(openByName(device, name)) << "a second open of the same object";
        EXPECT_EQ(askPeer("held"), "ok");

        EXPECT_TRUE(device.close());
        EXPECT_FALSE(device.isOpen());
        EXPECT_FALSE(device.close());
        EXPECT_EQ(askPeer("released"), "ok");
    }
}

TEST(SerialDevice, OpensNothingButExistingComPorts) {
    // The win.ini file exists in every prefix: only the name rule keeps it from opening.
    const char* const names[] = {
        "COM200", "COM0", "com5", "COM5 ", "LPT1", "NUL", "C:\\windows\\win.ini", "\\\\.\\PIPE\\x"};
    for (const char* name : names) {
        SerialDevice device;
        EXPECT_FALSE(openByName(device, name)) << name;
        EXPECT_FALSE(device.isOpen()) << name;
    }
}

TEST(SerialDevice, EveryCallFailsOnADeviceThatIsNotOpen) {
    SerialDevice device;
    std::uint8_t byte = 0;
    EXPECT_EQ(device.readByte(byte), -1);
    EXPECT_FALSE(device.write(&byte, 1));
    EXPECT_EQ(device.configure(line57600), SerialDevice::ConfigureResult::ReadFailed);
    EXPECT_FALSE(device.setQueueSizes(32768, 9216));
    EXPECT_FALSE(device.saveTimeouts());
    EXPECT_FALSE(device.setTimeouts({15, 0, 100, 0, 0}));
    EXPECT_FALSE(device.restoreTimeouts());
    EXPECT_FALSE(device.watchTransmitEmpty());
    EXPECT_FALSE(device.waitForEndOfTransmission());
    EXPECT_FALSE(device.flush());
    EXPECT_FALSE(device.setBreak());
    EXPECT_FALSE(device.clearBreak());
    EXPECT_FALSE(device.escape(SerialDevice::SetBreakState));
    EXPECT_FALSE(device.close());
}

struct LineCase {
    Line line;
    const char* farEnd;  // what the peer must find on the terminal
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.farEnd;
}

class SerialLine : public ::testing::TestWithParam<LineCase> {};

// The terminal forces 8 bits without parity on its own, so the far end shows the rate, the
// odd flag and the stop bits; it also must be a raw line.
TEST_P(SerialLine, SettingsArriveAtTheFarEnd) {
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), GetParam().line), "");
    EXPECT_EQ(askPeer(std::string("line ") + GetParam().farEnd), "ok");
    EXPECT_TRUE(device.close());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SerialLine,
    ::testing::Values(LineCase{{19200, 8, Parity::None, StopBits::One}, "19200 none 1"},
                      LineCase{{4800, 7, Parity::Odd, StopBits::Two}, "4800 odd 2"},
                      LineCase{{115200, 7, Parity::Even, StopBits::One}, "115200 even 1"},
                      LineCase{{300, 8, Parity::Odd, StopBits::One}, "300 odd 1"},
                      LineCase{{57600, 8, Parity::None, StopBits::Two}, "57600 none 2"}));

TEST(SerialDevice, AnEmptyReadReturnsAfterItsTimeOut) {
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    for (int i = 0; i < 3; ++i) {
        std::uint8_t byte = 0;
        const auto start = Clock::now();
        EXPECT_EQ(device.readByte(byte), 0);
        const auto waited = Clock::now() - start;
        // It waits instead of spinning, and it does come back.
        EXPECT_GE(waited, std::chrono::milliseconds(50));
        EXPECT_LT(waited, std::chrono::seconds(2));
    }
}

// The peer sends every byte value, control characters included, and each must arrive as sent:
// nothing translated or swallowed.
void expectEveryByteValueToArrive(SerialDevice& device, bool ascending) {
    std::vector<std::uint8_t> sent(256);
    for (int i = 0; i < 256; ++i) {
        sent[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ascending ? i : 255 - i);
    }
    ASSERT_EQ(askPeer("send " + hexOf(sent.data(), sent.size())), "ok");

    std::vector<std::uint8_t> got;
    std::uint8_t byte = 0;
    while (got.size() < sent.size() && readByteWithin(device, byte, std::chrono::seconds(2))) {
        got.push_back(byte);
    }
    EXPECT_EQ(hexOf(got.data(), got.size()), hexOf(sent.data(), sent.size()));
    EXPECT_EQ(device.readByte(byte), 0) << "nothing more came";
}

TEST(SerialDevice, ReadsEveryByteValueOneAtATime) {
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    expectEveryByteValueToArrive(device, false);
}

TEST(SerialDevice, WritesABlockWhole) {
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    // The largest frame the flasher sends, every byte value many times over.
    std::vector<std::uint8_t> block(8192);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    // The peer drains the line while the write blocks.
    tellPeer("expect " + hexOf(block.data(), block.size()));
    EXPECT_TRUE(device.write(block.data(), block.size()));
    EXPECT_EQ(peerAnswer(), "ok");
    EXPECT_TRUE(device.waitForEndOfTransmission());
    EXPECT_TRUE(device.flush());
}

TEST(SerialDevice, BreakSetsAndClearsAndTheLineCarriesOn) {
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    // A break on a pseudo-terminal never reaches the far end; the calls must still succeed.
    EXPECT_TRUE(device.setBreak());
    EXPECT_TRUE(device.clearBreak());
    EXPECT_TRUE(device.escape(SerialDevice::SetBreakState));
    EXPECT_TRUE(device.escape(SerialDevice::ClearBreakState));

    const std::uint8_t after[] = {0x0F, 0x55};
    tellPeer("expect " + hexOf(after, sizeof after));
    EXPECT_TRUE(device.write(after, sizeof after));
    EXPECT_EQ(peerAnswer(), "ok");
}

// The mode the system keeps for the device's handle: opened for overlapped I/O, it has neither
// of the synchronous-I/O flags, and then a read in flight does not hold up a write.
TEST(SerialDeviceIo, OpensThePortForOverlappedIo) {
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    IO_STATUS_BLOCK status{};
    FILE_MODE_INFORMATION mode{};
    ASSERT_EQ(NtQueryInformationFile(reinterpret_cast<HANDLE>(device.nativeHandle()), &status,
                                     &mode, sizeof mode, FileModeInformation),
              0);
    std::printf("file mode of the port's handle: 0x%lx\n", mode.Mode);
    EXPECT_EQ(mode.Mode & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT), 0u);
}

// Stands in for the component's receive thread: reads one byte at a time until it is parked
// or ended. Parking and ending do what the component's do to the device: cancel the read in
// flight, then wait until the reader is out of it.
class Reader {
public:
    using Milliseconds = std::chrono::milliseconds;

    explicit Reader(SerialDevice& device) : device_(device), thread_([this] { loop(); }) {}
    ~Reader() { end(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Waits until the reader has been inside a read for a while, so that the read is pending.
    bool settleInRead() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(2), [this] { return reading_; })) {
            return false;
        }
        lock.unlock();
        std::this_thread::sleep_for(Milliseconds(50));
        return true;
    }

    // How long the reader took to leave the device.
    Milliseconds park() {
        const auto start = Clock::now();
        std::unique_lock lock(mutex_);
        parked_ = true;
        device_.cancelReads();
        changed_.wait(lock, [this] { return !reading_; });
        return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
    }

    void wake() {
        const std::lock_guard guard(mutex_);
        parked_ = false;
        changed_.notify_all();
    }

    Milliseconds end() {
        const auto start = Clock::now();
        if (thread_.joinable()) {
            {
                const std::lock_guard guard(mutex_);
                ending_ = true;
                device_.cancelReads();
                changed_.notify_all();
            }
            thread_.join();
        }
        return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
    }

    // Whether `byte` has been read, waiting up to `wait` for it.
    bool received(std::uint8_t byte, Milliseconds wait) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [this, byte] {
            return std::find(bytes_.begin(), bytes_.end(), byte) != bytes_.end();
        });
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        while (!ending_) {
            if (parked_) {
                changed_.wait(lock, [this] { return !parked_ || ending_; });
                continue;
            }
            reading_ = true;
            changed_.notify_all();
            lock.unlock();
            std::uint8_t byte = 0;
            const int got = device_.readByte(byte);
            lock.lock();
            reading_ = false;
            if (got == 1) {
                bytes_.push_back(byte);
            }
            changed_.notify_all();
        }
    }

    SerialDevice& device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reading_ = false;
    bool parked_ = false;
    bool ending_ = false;
    std::vector<std::uint8_t> bytes_;
    std::thread thread_;
};

class ReadInFlight : public ::testing::TestWithParam<std::uint32_t> {};

// Park (before a close for a new open) and end (before the last close) while a read waits for a
// byte: the read is cancelled, so each is done well within the component's read time-out of
// 100 ms, whatever time-out the read itself has; the handle closes only afterwards, and after the
// next open the reader reads again.
TEST_P(ReadInFlight, ParkAndEndAreDoneWithinOneReadTimeOut) {
    const SerialDevice::Timeouts timeouts{15, 0, GetParam(), 0, 0};
    const auto oneReadTimeOut = std::chrono::milliseconds(100);
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    ASSERT_TRUE(device.setTimeouts(timeouts));
    Reader reader(device);

    ASSERT_TRUE(reader.settleInRead());
    const auto parking = reader.park();
    std::printf("park with a read in flight: %lld ms\n", static_cast<long long>(parking.count()));
    EXPECT_LT(parking, oneReadTimeOut);
    EXPECT_TRUE(device.close());

    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    ASSERT_TRUE(device.setTimeouts(timeouts));
    reader.wake();
    ASSERT_TRUE(reader.settleInRead());
    // A byte of this case's own, so that one left on the line by an earlier case cannot pass.
    const std::uint8_t sent = static_cast<std::uint8_t>(0x5A ^ GetParam());
    ASSERT_EQ(askPeer("send " + hexOf(&sent, 1)), "ok");
    ASSERT_TRUE(reader.received(sent, std::chrono::seconds(3))) << "no read after the new open";

    ASSERT_TRUE(reader.settleInRead());
    const auto ending = reader.end();
    std::printf("end with a read in flight: %lld ms\n", static_cast<long long>(ending.count()));
    EXPECT_LT(ending, oneReadTimeOut);
    EXPECT_TRUE(device.restoreTimeouts());
    EXPECT_TRUE(device.close());
}

INSTANTIATE_TEST_SUITE_P(ReadTimeOuts, ReadInFlight, ::testing::Values(100u, 3000u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return std::to_string(info.param) + "ms";
                         });

// Another program used the port before, and left software flow control with the usual
// characters and everything else a program may leave. The line must still be raw: the far end
// finds no flow control on the terminal, every byte value arrives, XOFF included, and a write
// after it still goes out.
TEST(SerialDeviceAfterAnotherProgram, TheLineIsRawAndCarriesEveryByte) {
    const LeftBehind left = leaveHostileLineSettings(port(), 0x11, 0x13);
    ASSERT_EQ(left.failure, "");
    std::printf("%s", describe(left).c_str());
    ASSERT_FALSE(left.kept.empty()) << "nothing of the other program's settings stayed";

    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    EXPECT_EQ(askPeer("line 57600 none 1"), "ok");
    // Ascending, so that XOFF comes after XON and would leave the output stopped.
    expectEveryByteValueToArrive(device, true);
    const std::uint8_t after[] = {0x13, 0x00, 0x11, 0x0F};
    tellPeer("expect " + hexOf(after, sizeof after));
    EXPECT_TRUE(device.write(after, sizeof after));
    EXPECT_EQ(peerAnswer(), "ok");
}

// Equal flow-control characters, which Windows refuses in a line state (the port would read as
// one that cannot be opened) and Wine accepts: read back after our open, the line carries the
// usual ones, and flow control itself stays off.
TEST(SerialDeviceAfterAnotherProgram, TheFlowControlCharactersAreTheUsualOnes) {
    const LeftBehind left = leaveHostileLineSettings(port(), 0x41, 0x41);
    ASSERT_EQ(left.failure, "");
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(reinterpret_cast<HANDLE>(device.nativeHandle()), &dcb));
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
}

}  // namespace
