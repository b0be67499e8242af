#include "Norvcomm.h"
#include "PtyPort.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

std::string logContents() {
    std::ifstream in(portDirectory() + "/NorvComm.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CommPort : public ::testing::Test {
protected:
    void SetUp() override {
        comm.SetPortNumber(port.name());
        comm.OnDataReady = [this](QObject*) { ++completions; };
    }

    PtyPort port{3};
    TNorvComm comm;
    int completions = 0;
};

TEST_F(CommPort, WriteDeliversBlocksLargerThanTheTerminalBuffer) {
    ASSERT_TRUE(comm.OpenComm());
    std::string block(20000, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 7 + i / 251);
    }
    // The terminal takes a few kilobytes at a time: the write completes only as the device
    // side reads.
    auto received = std::async(std::launch::async, [&] { return port.receive(block.size()); });
    EXPECT_TRUE(comm.WriteComm(reinterpret_cast<const std::uint8_t*>(block.data()),
                               static_cast<int>(block.size())));
    EXPECT_EQ(received.get(), block);

    EXPECT_TRUE(comm.WaitForEndOfTransmission(0));
    EXPECT_TRUE(comm.FlushWriteBuffer());
    EXPECT_TRUE(comm.WriteComm(nullptr, 0));
    EXPECT_EQ(comm.GetLastError(), 0);
}

TEST_F(CommPort, BreakCanBeSetAndClearedOnAnOpenPort) {
    ASSERT_TRUE(comm.OpenComm());
    EXPECT_TRUE(comm.SetBreak());
    EXPECT_TRUE(comm.ClearBreak());
}

TEST_F(CommPort, TrafficLogRecordsWritesAndCompletedReadsByteExact) {
    comm.SetLogState(true);
    ASSERT_TRUE(comm.OpenComm());

    const std::uint8_t sync[] = {0x0F};
    ASSERT_TRUE(comm.WriteComm(sync, 1));
    EXPECT_EQ(port.receive(1), "\x0f"sv);

    // The read record always carries 8 buffer bytes: the 2 read, the 0 behind them and 5
    // bytes as they stood; raw, so a LF may appear inside it.
    std::array<std::uint8_t, 16> buffer;
    buffer.fill(0x55);
    ASSERT_TRUE(comm.ReadComm(buffer.data(), 2));
    port.send("\x0a\x42");
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));

    ASSERT_TRUE(comm.CloseComm());
    EXPECT_TRUE(comm.LogState());
    const std::string_view expected =
        "W-\x0f\n"
        "R-\x0a\x42\x00\x55\x55\x55\x55\x55\n"sv;
    EXPECT_EQ(logContents(), expected);

    // Closing the port ended the log: nothing more is recorded...
    ASSERT_TRUE(comm.OpenComm());
    ASSERT_TRUE(comm.WriteComm(sync, 1));
    EXPECT_EQ(logContents(), expected);

    // ...until it is switched on again, which starts an empty file.
    comm.SetLogState(true);
    EXPECT_EQ(logContents(), "");
    ASSERT_TRUE(comm.WriteComm(sync, 1));
    comm.SetLogState(false);
    EXPECT_FALSE(comm.LogState());
    EXPECT_EQ(logContents(), "W-\x0f\n"sv);
}

}  // namespace
