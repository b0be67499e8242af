// The bootloader object's exchanges wait in the event loop, its writes included. A step, or a
// run, started from an event handled meanwhile must not run: it would interleave its bytes and
// its use of the buffers with the exchange in flight, and a refused run must not leave a result.

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "BootloaderLink.h"
#include "FirmwareImage.h"
#include "FrameCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Calls every step of the bootloader object and records those that ran or changed anything.
std::vector<std::string> stepsThatRan(Link& link, Bytes& image) {
    NorvBootloader& boot = link.Boot;
    const QStringList logBefore = link.Host.Log;
    const int openingsBefore = link.Host.PortOpenings;
    const CommStat before = boot.getCommStat();
    const std::vector<std::pair<std::string, std::function<bool()>>> steps = {
        {"probeApplication", [&] { return boot.probeApplication(); }},
        {"activateBootloader", [&] { return boot.activateBootloader(false); }},
        {"establishBaudRate", [&] { return boot.establishBaudRate(); }},
        {"getBootloaderInfo", [&] { return boot.getBootloaderInfo(); }},
        {"eraseFlash", [&] { return boot.eraseFlash(); }},
        {"eraseCommand", [&] { return boot.eraseCommand(0x3FF, 16); }},
        {"writeFlash", [&] { return boot.writeFlash(image.data()); }},
        {"writeCommand", [&] { return boot.writeCommand(0, WriteCommandBlocks, image.data()); }},
    };
    std::vector<std::string> ran;
    for (const auto& [name, step] : steps) {
        if (step()) {
            ran.push_back(name);
        }
    }
    boot.setBaudRate(QStringLiteral("19200"));
    boot.setPort(QStringLiteral("COM9"));
    if (link.Host.Log != logBefore) {
        ran.push_back("a log line");
    }
    if (link.Host.PortOpenings != openingsBefore ||
        boot.getCommStat().PortName != before.PortName ||
        boot.getCommStat().BaudText != before.BaudText) {
        ran.push_back("a port change");
    }
    return ran;
}

// A table: the step under way, and the device that keeps it waiting.
struct WaitCase {
    const char* name;
    std::vector<std::string> device;
    // The step during whose wait the others are called; false is its expected outcome.
    std::function<bool(Link&, Bytes&)> step;
};

class BootloaderReentry : public ::testing::TestWithParam<WaitCase> {};

TEST_P(BootloaderReentry, StepsStartedFromAnEventDuringAWaitDoNotRun) {
    const WaitCase& c = GetParam();
    DeviceSim sim(c.device);
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.enterBootloader());
    Bytes image(ProgramImageSize);
    ASSERT_TRUE(LoadProgramImage(image.data()));

    std::vector<std::string> ran{"(not called)"};
    QTimer::singleShot(300, [&] { ran = stepsThatRan(link, image); });
    EXPECT_FALSE(c.step(link, image));
    EXPECT_EQ(ran, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BootloaderReentry,
    ::testing::Values(
        // The device stops taking bytes after the first write command: the second one's write
        // waits for its bound (about 5.6 s).
        WaitCase{"WriteToAStalledDevice",
                 {"--mode", "bootloader", "--no-pacing", "--write-fault", "2:stall"},
                 [](Link& link, Bytes& image) {
                     EXPECT_TRUE(link.Boot.writeCommand(0, WriteCommandBlocks, image.data()));
                     return link.Boot.writeCommand(WriteCommandBytes, WriteCommandBlocks,
                                                   image.data() + WriteCommandBytes);
                 }},
        // The erase command's answer never comes: the wait lasts its 1.5 s time-out.
        WaitCase{"AnswerThatNeverComes",
                 {"--mode", "bootloader", "--no-pacing", "--erase-fault", "1:silent"},
                 [](Link& link, Bytes&) { return link.Boot.eraseCommand(0xF7FF, 16); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The run as the flasher's window drives it: a start or an update asked for while it waits
// does nothing, and the run leaves exactly its own result.
TEST(BootloaderReentryRun, RunStartedFromAnEventDuringTheRunDoesNothing) {
    DeviceSim sim({"--mode", "app", "--no-pacing", "--erase-ms", "0", "--write-ms", "0",
                   "--write-fault", "2:stall"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.Run.start());

    bool nestedStart = true;
    int nestedCalls = 0;
    std::function<void()> startAgain = [&] {
        // Until the run is in the stalled write; then once more from inside that wait.
        if (link.Host.Progress.empty() || link.Host.Progress.back().rfind("write", 0) != 0) {
            QTimer::singleShot(50, startAgain);
            return;
        }
        ++nestedCalls;
        nestedStart = link.Run.start();
        link.Run.update();
    };
    QTimer::singleShot(50, startAgain);
    link.Run.update();

    EXPECT_EQ(nestedCalls, 1);
    EXPECT_FALSE(nestedStart);
    EXPECT_EQ(link.Host.Results, QStringList{QStringLiteral("Error during writing")});
}

}  // namespace
