// The Win32 serial device against a pseudo-terminal that the native peer holds: the peer sees
// what reaches the far end of the line, this side what the device calls return.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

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
        ASSERT_TRUE(device.open(name));
        EXPECT_TRUE(device.isOpen());
        EXPECT_FALSE(device.open(name)) << "a second open of the same object";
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
        EXPECT_FALSE(device.open(name)) << name;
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

TEST(SerialDevice, ReadsEveryByteValueOneAtATime) {
    SerialDevice device;
    ASSERT_EQ(openLikeComponent(device, port(), line57600), "");
    // Every value, control characters included: nothing may be translated or swallowed.
    std::vector<std::uint8_t> sent(256);
    for (int i = 0; i < 256; ++i) {
        sent[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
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

}  // namespace
