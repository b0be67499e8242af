/*
 * Drives eraseFlash against a simulated device and compares the commands the device received with
 * the gauge, step texts, log and progress seen by the recording host. Erasing runs downward from
 * the byte below the boot start, in commands of at most 16 pages of 64 bytes. Successful runs also
 * check the flash, which is read after the device is stopped. Faults tied to a command number show
 * that a missing or bad answer ends the run without a retry.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

#include "BootloaderLink.h"
#include "HexFiles.h"

namespace {

// The address is the highest byte of the range and the pages count down from it: 0x03FF with 16
// pages covers 0x0000 to 0x03FF.
std::string eraseEvent(std::uint32_t address, int pages) {
    char text[32];
    std::snprintf(text, sizeof text, "erase %06X %d", address, pages);
    return text;
}

// An old application that fills everything below `end` with zeros, so that erased pages show.
std::string oldApplication(const QTemporaryDir& dir, std::uint32_t end) {
    const std::string path = dir.filePath(QStringLiteral("old.hex")).toStdString();
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(writeHexImage(path, std::vector<std::uint8_t>(end, 0x00)));
    return path;
}

TEST(BootloaderErase, OneKilobyteCommandsRunFromBootBlockDownToZero) {
    QTemporaryDir dir;
    DeviceSim sim(
        {"--mode", "bootloader", "--no-pacing", "--flash-in", oldApplication(dir, 0xF800)});
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.enterBootloader());
    // Drops the lines logged while connecting, so that the log compared below is the erase's own.
    link.Host.Log.clear();

    ASSERT_TRUE(link.Boot.eraseFlash());

    std::vector<std::string> expected;
    // The gauge counts pages still to erase: 63488 / 64 = 992, less 16 for each command. Both
    // lists begin with a report made before the first answer, so they hold one entry more than the
    // 62 commands.
    std::vector<int> positions = {992};
    std::vector<std::string> progress = {"erase 0 of 63488"};
    for (int i = 0; i < 62; ++i) {
        expected.push_back(eraseEvent(0xF7FF - i * 0x400, 16));
        positions.push_back(992 - 16 * (i + 1));
        progress.push_back("erase " + std::to_string(1024 * (i + 1)) + " of 63488");
    }
    EXPECT_EQ(wire(sim, "rx", "erase"), expected);
    EXPECT_EQ(link.Host.Maxima, std::vector<int>{992});
    EXPECT_EQ(link.Host.Positions, positions);
    EXPECT_EQ(link.Host.Progress, progress);

    // Each text appears after an answer and shows the address already lowered for the next
    // command. The first is therefore F3FF, not F7FF, and after the last command 0x03FF - 0x400
    // wraps to FFFFFFFF.
    ASSERT_EQ(link.Host.StepTexts.size(), 63);
    EXPECT_EQ(link.Host.StepTexts[0], "Erasing address: F3FF");
    EXPECT_EQ(link.Host.StepTexts[60], "Erasing address: 03FF");
    EXPECT_EQ(link.Host.StepTexts[61], "Erasing address: FFFFFFFF");
    EXPECT_EQ(link.Host.StepTexts[62], "Erasing completed!");
    EXPECT_EQ(link.Host.Log, (QStringList{"Erasing Flash...", "Erasing complete..."}));

    sim.stop();
    const std::vector<std::uint8_t> flash = sim.flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 0xF800),
              std::vector<std::uint8_t>(0xF800, 0xFF));
}

// 0xF900 is 63744 bytes, or 62 full commands and 256 bytes over. The 63rd command therefore starts
// at 0x00FF and asks for 256 / 64 = 4 pages, where 16 would reach below address zero.
TEST(BootloaderErase, StartOffKilobyteBoundaryGetsOneShorterLastCommand) {
    QTemporaryDir dir;
    DeviceSim sim({"--mode", "bootloader", "--no-pacing", "--boot-start", "0xF900", "--flash-in",
                   oldApplication(dir, 0xF900)});
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.enterBootloader());

    ASSERT_TRUE(link.Boot.eraseFlash());

    const std::vector<std::string> erased = wire(sim, "rx", "erase");
    ASSERT_EQ(erased.size(), 63u);
    EXPECT_EQ(erased.front(), eraseEvent(0xF8FF, 16));
    EXPECT_EQ(erased[61], eraseEvent(0x04FF, 16));
    EXPECT_EQ(erased.back(), eraseEvent(0x00FF, 4));
    EXPECT_EQ(link.Host.Maxima, std::vector<int>{996});
    EXPECT_EQ(link.Host.Positions.back(), 0);
    ASSERT_EQ(link.Host.Progress.size(), 64u);
    EXPECT_EQ(link.Host.Progress[62], "erase 63488 of 63744");
    EXPECT_EQ(link.Host.Progress.back(), "erase 63744 of 63744");
    ASSERT_GE(link.Host.StepTexts.size(), 2);
    EXPECT_EQ(link.Host.StepTexts[61], "Erasing address: 00FF");
    EXPECT_EQ(link.Host.StepTexts.back(), "Erasing completed!");

    sim.stop();
    const std::vector<std::uint8_t> flash = sim.flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 0xF900),
              std::vector<std::uint8_t>(0xF900, 0xFF));
}

TEST(BootloaderErase, UnansweredCommandTimesOutDespiteEarlierAnswerInBuffer) {
    DeviceSim sim({"--mode", "bootloader", "--no-pacing", "--erase-fault", "3:silent"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.enterBootloader());

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(link.Boot.eraseFlash());
    // Loose guard: the failure comes from the 1500 ms time-out, not from the old answer.
    EXPECT_GE(clock.elapsed(), 1400);

    // The receive buffer still holds the complete answer to the second command, so the third must
    // be judged by newly arrived bytes and not by what the buffer contains.
    const std::vector<std::uint8_t> previousAnswer = {0x0F, 0x03, 0x63, 0x30, 0x04};
    EXPECT_EQ(std::vector<std::uint8_t>(link.Rx.begin(), link.Rx.begin() + 5), previousAnswer);
    EXPECT_EQ(wire(sim, "rx", "erase").size(), 3u);
    // Gauge and step text keep their last values; nothing of its own goes to the log.
    EXPECT_EQ(link.Host.Positions, (std::vector<int>{992, 976, 960}));
    EXPECT_EQ(link.Host.StepTexts, (QStringList{"Erasing address: F3FF", "Erasing address: EFFF"}));
    EXPECT_EQ(link.Host.Log.back(), "Erasing Flash...");
}

TEST(BootloaderErase, BadAnswersStopAtTheFailingCommand) {
    for (const char* fault : {"2:badcrc", "2:wrongcmd"}) {
        SCOPED_TRACE(fault);
        DeviceSim sim({"--mode", "bootloader", "--no-pacing", "--erase-fault", fault});
        Link link;
        ASSERT_TRUE(link.open(sim));
        ASSERT_TRUE(link.enterBootloader());

        EXPECT_FALSE(link.Boot.eraseFlash());
        // The transcript ends with the refused command: it is not sent again and no third one
        // follows. The single step text belongs to the first command, the only one answered well.
        EXPECT_EQ(wire(sim, "rx", "erase").size(), 2u);
        EXPECT_EQ(link.Host.StepTexts, QStringList{"Erasing address: F3FF"});
        EXPECT_EQ(link.Host.Log.back(), "Erasing Flash...");
    }
}

}  // namespace
