// An update cut off by killing the flasher (SIGKILL) at a fixed point, decided from the device's
// transcript as it grows, and then run again on the same device: the second run must end "OK"
// with the flash equal to the image. The device stays in its bootloader after the lost run, so
// the second run finds no application to send the reset command to.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceSim.h"
#include "FlasherProcess.h"
#include "HexFiles.h"
#include "StatusFile.h"

namespace {

constexpr std::uint32_t BootStart = 0xF800;
// Bounds that only catch hangs.
constexpr int KillPointMs = 60000;
constexpr int PollMs = 5;

using Transcript = std::vector<sim::TranscriptLine>;

struct KillPoint {
    const char* name;
    std::function<bool(const Transcript&)> reached;
    // After the point is reached: still inside the phase, whatever the scheduling.
    int waitMs = 0;
};

void PrintTo(const KillPoint& point, std::ostream* out) {
    *out << point.name;
}

class Recovery : public ::testing::TestWithParam<KillPoint> {};

TEST_P(Recovery, SecondRunCompletesTheUpdate) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const std::string oldFlash = work.filePath("old-application.hex").toStdString();
    ASSERT_TRUE(writeHexImage(oldFlash, oldApplicationFlash(BootStart)));
    // Device time per command keeps each phase long enough to be hit by the poll.
    DeviceSim device(
        {"--no-pacing", "--erase-ms", "20", "--write-ms", "100", "--flash-in", oldFlash});

    QProcess flasher;
    flasher.setProgram(TINDRA_PATH);
    flasher.setArguments({"COM7"});
    flasher.setWorkingDirectory(work.path());
    flasher.setProcessEnvironment(offscreenEnvironment());
    flasher.start();
    ASSERT_TRUE(flasher.waitForStarted());

    QElapsedTimer clock;
    clock.start();
    bool reached = false;
    while (!reached && clock.elapsed() < KillPointMs && flasher.state() == QProcess::Running) {
        reached = GetParam().reached(device.transcript());
        if (!reached) {
            QThread::msleep(PollMs);
        }
    }
    QThread::msleep(static_cast<unsigned long>(GetParam().waitMs));
    ASSERT_TRUE(reached) << "the flasher ended or stalled before the point";
    ASSERT_EQ(flasher.state(), QProcess::Running) << "the flasher ended before the kill";
    flasher.kill();
    ASSERT_TRUE(flasher.waitForFinished(KillPointMs));

    const RunResult second = runFlasher(work.path(), {"COM7"});
    device.stop();

    ASSERT_TRUE(second.finished) << "the second run did not end";
    EXPECT_EQ(second.status, std::optional<std::string>(status::OK)) << second.output.toStdString();
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));
    // Only the first run met the application.
    EXPECT_EQ(countKind(device.transcript(), "rx", "dev", "93"), 1);
}

bool inBootloader(const Transcript& transcript) {
    return countKind(transcript, "--", "mode", "bootloader") > 0;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    KillPoints, Recovery,
    ::testing::Values(
        // The device enters its bootloader once its reset answer is out; the flasher then holds
        // the break for 1000 ms.
        KillPoint{"DuringTheBreak", inBootloader, 300},
        KillPoint{"InErase", [](const Transcript& t) { return countKind(t, "rx", "erase") >= 20; }},
        KillPoint{"EarlyInWrite", [](const Transcript& t) { return countKind(t, "rx", "write") >= 2; }},
        KillPoint{"LateInWrite", [](const Transcript& t) { return countKind(t, "rx", "write") >= 16; }}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
