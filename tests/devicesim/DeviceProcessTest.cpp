// The simulated device as a process, driven through its published port like a flasher would:
// application commands, bootloader sync and information, erase and write with the resulting
// flash dump, pacing, runs and the port's lifetime.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Checksums.h"
#include "Framing.h"
#include "HexFiles.h"
#include "SimHelpers.h"

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never jumps when the system time is adjusted, so the timing bounds in the tests
// below depend only on elapsed time.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Tests on this fixture start the device with a set of options, talk to it through the line, and
// read the transcript and flash dump once it has ended. The dump is written only at that point, so
// sim->stop() or waitForExit() has to come before sim->flash().
class DeviceProcess : public SimFixture {};

TEST_F(DeviceProcess, ApplicationAnswersProbeAndResetThenRunsItsBootloader) {
    start({});
    const Bytes probe = exchange({0x81, 0x03, 0x86}, 6);
    ASSERT_EQ(probe.size(), 6u);
    EXPECT_EQ(probe[0], 0x81);
    EXPECT_EQ(probe[1], 6);
    // The second byte of the answer is its total length, and the last is a CRC-8 over the five
    // bytes before it.
    EXPECT_EQ(probe[5], sim::crc8(Bytes(probe.begin(), probe.begin() + 5)));
    EXPECT_EQ(exchange({0x93, 0x03, 0xDC}, 3), (Bytes{0x93, 0x03, 0xDC}));

    // The bootloader syncs at whatever rate the terminal now has, and takes device commands
    // for noise.
    ASSERT_TRUE(line.setBaud(57600));
    syncBootloader();
    // The probe has no meaning to the bootloader, so the test waits 200 ms for an answer that must
    // not come. The transcript below lists the three bytes as junk.
    EXPECT_EQ(exchange({0x81, 0x03, 0x86}, 1, 200), Bytes{});
    sim->stop();

    // Comparing the whole list fixes the order as well as the content. The reset answer is sent
    // before the mode changes, so the sender still receives it from the application. The first
    // entry shows 38400, the usual rate of a new terminal, while the later ones follow the rate
    // set on the line.
    EXPECT_EQ(wireEvents(sim->transcript()), (std::vector<std::string>{
                                                 "-- 0 38400 mode app",
                                                 "rx 3 19200 dev 81",
                                                 "tx 6 19200 dev-answer 81",
                                                 "rx 3 19200 dev 93",
                                                 "tx 3 19200 dev-answer 93",
                                                 "-- 0 19200 mode bootloader",
                                                 "rx 1 57600 sync",
                                                 "tx 1 57600 sync",
                                                 "rx 3 57600 junk 81 03 86",
                                             }));
}

TEST_F(DeviceProcess, InformationAnswerHasTheFourteenByteLayout) {
    start({"--mode", "bootloader"}, 57600);
    syncBootloader();
    // STX, block size 0x0800, version 1.6, page and block size, start 0xF800, CRC, ETX.
    EXPECT_EQ(exchangeFrame(infoRequest()), (Bytes{0x0F, 0x00, 0x08, 0x01, 0x06, 0x40, 0x40, 0x00,
                                                   0xF8, 0x00, 0x00, 0x82, 0xFE, 0x04}));
    // Checks that nothing trails the end byte.
    EXPECT_EQ(line.read(1, 100), Bytes{});
    sim->stop();
    EXPECT_EQ(countEvents(sim->transcript(), "rx 5 57600 info"), 1);
    EXPECT_EQ(countEvents(sim->transcript(), "tx 14 57600 info-answer"), 1);
}

// The block size is the distance from the start address to 0x10000 in 16 bits, low byte first on
// the wire. It has no relation to the 64-byte write blocks.
struct StartCase {
    const char* name;
    const char* arg;
    std::uint32_t start;
    std::uint16_t blockSize;
};

class InformationStart : public SimFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(InformationStart, ReportsTheConfiguredStartAddress) {
    const StartCase& c = GetParam();
    start({"--mode", "bootloader", "--no-pacing", "--boot-start", c.arg}, 57600);
    syncBootloader();
    const Bytes body = frameBody(exchangeFrame(infoRequest()));
    ASSERT_EQ(body.size(), 12u);
    EXPECT_EQ(body[0] | body[1] << 8, c.blockSize);
    // All four address bytes are combined here, because a start of 0x10000 has its only set bit in
    // the third one.
    EXPECT_EQ(std::uint32_t(body[6] | body[7] << 8 | body[8] << 16 | body[9] << 24), c.start);
    EXPECT_EQ(sim::crc16(Bytes(body.begin(), body.begin() + 10)), body[10] | body[11] << 8);
}

// For 0x7C20 the block size is 0x10000 - 0x7C20 = 0x83E0. A start of 0x10000 gives 0, and so does
// 0x10001, which does not wrap round to 0xFFFF. The decimal argument 31776 equals 0x7C20, so both
// number notations are exercised.
INSTANTIATE_TEST_SUITE_P(Starts, InformationStart,
                         ::testing::Values(StartCase{"TopOfProgramSpace", "0x10000", 0x10000, 0},
                                           StartCase{"AboveProgramSpace", "0x10001", 0x10001, 0},
                                           StartCase{"NotKiBAligned", "31776", 0x7C20, 0x83E0},
                                           StartCase{"BelowOnePage", "0x20", 0x20, 0xFFE0},
                                           // Start bytes 00 0F 00 00 need escaping.
                                           StartCase{"NeedsEscape", "0x0F00", 0x0F00, 0xF100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Old application in the whole area below the boot block.
std::vector<std::uint8_t> oldFlash() {
    // 0xFF is the erased state of flash. The 0x3C put below the boot block has set and clear bits
    // in both halves, so a write on top of it gives a result that is neither the old byte nor, in
    // general, the new one.
    std::vector<std::uint8_t> image(0x20000, 0xFF);
    std::fill(image.begin(), image.begin() + BootStart, 0x3C);
    return image;
}

TEST_F(DeviceProcess, EraseAndWriteShowInTheFlashDump) {
    std::vector<std::uint8_t> expected = oldFlash();
    const std::string oldHex = scratch.file("old.hex");
    ASSERT_TRUE(writeHexImage(oldHex, expected));
    start({"--mode", "bootloader", "--no-pacing", "--flash-in", oldHex}, 57600);
    syncBootloader();

    // The 1024 bytes ending at 0x03FF, then a full write command from 0.
    EXPECT_EQ(exchange(eraseFrame(0x03FF, 16), 5), eraseAnswer());
    Bytes data(56 * 64);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The factor 7 is odd, so each run of 256 bytes contains every byte value once. The frame
        // therefore has to escape data bytes too, and its length is taken from frame.size()
        // further down.
        data[i] = std::uint8_t(i * 7 + 1);
    }
    const Bytes frame = writeFrame(0x0000, data);
    EXPECT_EQ(exchange(frame, 6), writeAnswer());
    sim->stop();

    // Erased below 0x400 then written: the data itself. Above, the write lands on the old
    // bytes and can only clear bits.
    for (std::size_t i = 0; i < data.size(); ++i) {
        // At offset 0x404 the data byte is 0x1D, and 0x3C & 0x1D leaves 0x1C. At offset 4 the same
        // data byte falls on erased flash and is stored as 0x1D.
        expected[i] = i < 0x400 ? data[i] : std::uint8_t(0x3C & data[i]);
    }
    const std::vector<std::uint8_t> flash = sim->flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    // Only the area below the boot block is compared, since the expected image does not contain
    // the boot pattern. Bytes from 0x0E00 onwards must still be 0x3C.
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + BootStart, expected.begin()));
    EXPECT_EQ(countEvents(sim->transcript(), "rx 10 57600 erase 0003FF 16"), 1);
    EXPECT_EQ(countEvents(sim->transcript(),
                          "rx " + std::to_string(frame.size()) + " 57600 write 000000 56"),
              1);
}

TEST_F(DeviceProcess, BootBlockIsNeitherErasedNorWritten) {
    start({"--mode", "bootloader", "--no-pacing"}, 57600);
    syncBootloader();
    // Read while the device is known to be running, as it has just answered the sync. The result
    // is checked at the end of the test.
    const std::vector<std::uint8_t> before = readHexImage(sim->flashPath());
    // Pages from 0xF400 up to 0xFBFF, and two blocks of zeros reaching 64 bytes past the start.
    EXPECT_EQ(exchange(eraseFrame(0xFBFF, 32), 5), eraseAnswer());
    // The device reports success although half of the range is protected. An answer therefore does
    // not prove that every addressed byte was changed.
    EXPECT_EQ(exchange(writeFrame(BootStart - 64, Bytes(128, 0x00)), 6), writeAnswer());
    sim->stop();

    const std::vector<std::uint8_t> flash = sim->flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    for (std::uint32_t a = BootStart - 64; a < BootStart; ++a) {
        ASSERT_EQ(flash[a], 0x00) << std::hex << a;
    }
    for (std::uint32_t a = BootStart; a < 0x10000; ++a) {
        // The boot pattern is the low address byte XOR 0x5A, so 0xF800 holds 0x5A and 0xF801 holds
        // 0x5B. None of the first 64 pattern bytes is zero, so any zero written past the start
        // would be noticed.
        ASSERT_EQ(flash[a], std::uint8_t((a & 0xFF) ^ 0x5A)) << std::hex << a;
    }
    EXPECT_TRUE(before.empty()) << "the dump is written only when the device ends";
}

TEST_F(DeviceProcess, BootImageFillsOnlyTheBootBlock) {
    const std::string bootHex = scratch.file("boot.hex");
    // The image covers the full 64 KiB, so the checks on both sides of the boot block show that
    // the rest of it is dropped.
    ASSERT_TRUE(writeHexImage(bootHex, std::vector<std::uint8_t>(0x10000, 0x11)));
    start({"--no-pacing", "--boot-image", bootHex});
    sim->stop();
    const auto flash = sim->flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    EXPECT_EQ(flash[BootStart - 1], 0xFF);
    EXPECT_EQ(flash[BootStart], 0x11);
    EXPECT_EQ(flash[0xFFFF], 0x11);
    EXPECT_EQ(flash[0x10000], 0xFF);
}

struct NotUnderstood {
    const char* name;
    Bytes frame;
};

class DeviceIgnores : public SimFixture, public ::testing::WithParamInterface<NotUnderstood> {};

TEST_P(DeviceIgnores, FramesItDoesNotUnderstandAndStillAnswersTheNext) {
    start({"--mode", "bootloader", "--no-pacing"}, 57600);
    syncBootloader();
    EXPECT_EQ(exchange(GetParam().frame, 1, 200), Bytes{});
    EXPECT_EQ(exchange(eraseFrame(0x03FF, 16), 5), eraseAnswer());
    sim->stop();
    // The frame is recorded as one piece of junk with its full length, not split at some byte
    // inside it.
    EXPECT_EQ(countEvents(sim->transcript(),
                          "rx " + std::to_string(GetParam().frame.size()) + " 57600 junk 0F"),
              1);
    // The two transmissions are the sync echo and the erase answer, so the rejected frame caused
    // none.
    EXPECT_EQ(countEvents(sim->transcript(), "tx"), 2);
}

// Each case fails at a different check. Only BadCrc is spelled out byte by byte, because
// encodeFrame would add a correct CRC. ShortErase ends after the address and has no page count.
// BlockCountOffData announces two blocks, which would be 128 bytes, but carries two bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, DeviceIgnores,
    ::testing::Values(
        NotUnderstood{"BadCrc", {0x0F, 0x03, 0xFF, 0x7B, 0x00, 0x00, 0x10, 0x14, 0xDB, 0x04}},
        NotUnderstood{"UnknownCommand", sim::encodeFrame(Bytes{0x07})},
        NotUnderstood{"ShortErase", sim::encodeFrame(Bytes{0x03, 0xFF, 0x03, 0x00})},
        NotUnderstood{"BlockCountOffData",
                      sim::encodeFrame(Bytes{0x04, 0x00, 0x00, 0x00, 0x00, 0x02, 0x11, 0x22})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceProcess, WriteFrameTakesItsWireTimeAtTheTerminalRate) {
    start({"--mode", "bootloader", "--write-ms", "0"}, 19200);
    syncBootloader();
    Bytes data(56 * 64, 0x11);
    Bytes frame = writeFrame(0x0000, data);
    // 3594 bytes plus the escape of the command byte; the CRC must not need one.
    for (std::uint8_t fill = 0x12; frame.size() != 3595 && fill < 0x80; ++fill) {
        data.assign(56 * 64, fill);
        frame = writeFrame(0x0000, data);
    }
    ASSERT_EQ(frame.size(), 3595u);
    // Taken before the write, so the time the bytes spend on the line is included. With --write-ms
    // 0 the flash adds no delay of its own.
    const auto sent = Clock::now();
    ASSERT_TRUE(line.write(frame));
    EXPECT_EQ(line.read(6, 10000), writeAnswer());
    const double seconds = secondsSince(sent);
    // 3595 bytes of 10 bits at 19200 baud are 1.87 s, the answer adds 3 ms; pacing twice
    // would take 3.7 s.
    EXPECT_GT(seconds, 1.8);
    EXPECT_LT(seconds, 3.5);
    sim->stop();
    EXPECT_EQ(countEvents(sim->transcript(), "rx 3595 19200 write 000000 56"), 1);
}

TEST_F(DeviceProcess, AnswersGoOutAtTheTerminalRate) {
    start({"--mode", "bootloader"}, 1200);
    // The sync happens before the clock is read, so its two bytes, which are slow at 1200 baud, do
    // not count.
    syncBootloader();
    const auto sent = Clock::now();
    // 5 request bytes in and 14 answer bytes out at 1200 baud: 158 ms on the line.
    EXPECT_EQ(exchange(infoRequest(), 14, 2000).size(), 14u);
    const double seconds = secondsSince(sent);
    EXPECT_GT(seconds, 0.15);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(DeviceProcess, WithoutPacingAWriteFrameIsAnsweredAtOnce) {
    start({"--mode", "bootloader", "--no-pacing", "--write-ms", "0"}, 19200);
    syncBootloader();
    const auto sent = Clock::now();
    // 0x11 is not a control byte, so none of the data needs an escape.
    EXPECT_EQ(exchange(writeFrame(0, Bytes(56 * 64, 0x11)), 6), writeAnswer());
    // Paced, the frame alone would take 1.87 s.
    EXPECT_LT(secondsSince(sent), 1.5);
}

TEST_F(DeviceProcess, ReopeningBeforeABootloaderCommandKeepsTheRunAndClosingEndsIt) {
    start({"--exit-after", "1", "--no-pacing"});
    EXPECT_EQ(exchange({0x93, 0x03, 0xDC}, 3), (Bytes{0x93, 0x03, 0xDC}));
    // The flasher's rate change: close, set, open again.
    line.close();
    ASSERT_TRUE(line.open(linkPath(), 57600));
    syncBootloader();
    // This request is what makes the following close end the run. The earlier close came before
    // any bootloader command and did not count.
    EXPECT_EQ(exchangeFrame(infoRequest()).size(), 14u);
    EXPECT_TRUE(sim->running());
    line.close();
    // The test sends no signal: with --exit-after 1 the device ends by itself after the first
    // finished run.
    EXPECT_TRUE(sim->waitForExit(5000));
    ASSERT_TRUE(WIFEXITED(sim->exitStatus()));
    EXPECT_EQ(WEXITSTATUS(sim->exitStatus()), 0);

    const auto transcript = sim->transcript();
    EXPECT_EQ(countEvents(transcript, "-- 0 57600 run-end 1"), 1);
    // Both closes are seen; only the second ended the run.
    EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                            [](const sim::TranscriptLine& l) { return l.kind == "close"; }),
              2);
    // symlink_status looks at the link itself. Following it would report a link left behind with a
    // vanished target as missing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linkPath())));
    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.back().kind, "exit");
    EXPECT_FALSE(sim->flash().empty());
}

TEST_F(DeviceProcess, NextRunFindsTheDeviceInItsStartModeAgain) {
    start({"--no-pacing"});
    EXPECT_EQ(exchange({0x93, 0x03, 0xDC}, 3), (Bytes{0x93, 0x03, 0xDC}));
    syncBootloader();
    EXPECT_EQ(exchangeFrame(infoRequest()).size(), 14u);
    line.close();
    // The device notices the close on its own time; a probe before that meets the bootloader.
    ASSERT_TRUE(waitForEvent(*sim, "-- 0 19200 run-end 1"));
    ASSERT_TRUE(line.open(linkPath(), 19200));
    EXPECT_EQ(exchange({0x81, 0x03, 0x86}, 6).size(), 6u);
    sim->stop();
    // This counts the return to the application. The entry made at startup does not match, since
    // it carries the terminal's initial rate.
    EXPECT_EQ(countEvents(sim->transcript(), "-- 0 19200 mode app"), 1);
    EXPECT_EQ(countEvents(sim->transcript(), "rx 3 19200 dev 81"), 1);
}

class StopSignal : public SimFixture, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, RemovesThePortAndLeavesACompleteRecord) {
    start({"--no-pacing"});
    const std::string link = linkPath();
    // The published name is a symbolic link to the terminal device the simulator opened.
    EXPECT_EQ(std::filesystem::read_symlink(link), sim->devicePath());
    sim->stop(GetParam());
    ASSERT_TRUE(WIFEXITED(sim->exitStatus()));
    EXPECT_EQ(WEXITSTATUS(sim->exitStatus()), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    const auto transcript = sim->transcript();
    ASSERT_GE(transcript.size(), 2u);
    EXPECT_EQ(transcript.front().what(), "mode app");
    EXPECT_EQ(transcript.back().kind, "exit");
    // No data: the dump is just the boot block pattern.
    const auto flash = sim->flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    // Address 0 is erased flash, and the first boot block byte is 0x00 XOR 0x5A.
    EXPECT_EQ(flash[0], 0xFF);
    EXPECT_EQ(flash[BootStart], 0x5A);
}

// The suite names its cases after the signal descriptions. These are single words for the three
// signals used, as a test name may not contain spaces.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

TEST_F(DeviceProcess, StopsWhileTheLineIsFlooded) {
    start({"--mode", "bootloader"}, 115200);
    // Atomic because the writer thread reads it while the test thread clears it.
    std::atomic<bool> flooding = true;
    // Junk without control bytes, written as fast as the terminal takes it.
    std::thread writer([this, &flooding] {
        const Bytes junk(4096, 0x55);
        while (flooding && line.write(junk)) {
        }
    });
    // Gives the writer time to fill the terminal's buffers, so that the signal arrives while input
    // is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // stop() fails the test when the signal is not taken within its grace time.
    sim->stop();
    flooding = false;
    // The thread must be joined before it and the flag it refers to go out of scope. Destroying a
    // joinable std::thread ends the program.
    writer.join();
    ASSERT_TRUE(WIFEXITED(sim->exitStatus()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linkPath())));
    EXPECT_EQ(sim->flash().size(), 0x20000u);
}

// Uses two DeviceSim objects directly instead of the fixture, because both must publish the same
// port name in one directory.
TEST(DevicePortLink, ADeviceThatEndsLeavesALinkTakenOverByAnotherAlone) {
    DeviceSim first({"--no-pacing"});
    ASSERT_TRUE(first.running());
    DeviceSim second({"--no-pacing", "--port-dir", first.portDir()});
    ASSERT_TRUE(second.running());
    const std::string link = first.portDir() + "/COM7";
    // The later device replaces the link, so it now leads to the second terminal.
    EXPECT_EQ(std::filesystem::read_symlink(link), second.devicePath());
    first.stop();
    ASSERT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
    // The first device must leave the link alone when it ends, since it no longer points to its
    // own terminal. Removing it by name would cut off the second device.
    EXPECT_EQ(std::filesystem::read_symlink(link), second.devicePath());
    second.stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// Runs the program through the shell with stderr merged into stdout, so usage text and error
// messages both end up in output. Returns the exit code, or -1 if the pipe cannot be opened or the
// command does not exit normally.
int runProgram(const std::string& arguments, std::string& output) {
    std::FILE* pipe = popen((std::string(DEVICESIM_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char buffer[4096];
    // A count of zero marks the end of the output or a read error and ends the loop. Reading to
    // the end first keeps the program from blocking on a full pipe while pclose waits for it.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DeviceCommandLine, HelpSucceedsAndBadArgumentsFail) {
    std::string help;
    EXPECT_EQ(runProgram("--help", help), 0);
    EXPECT_NE(help.find("Usage: devicesim --port COMn"), std::string::npos);
    std::string error;
    // A rejected argument gives exit code 2, and the message must name the option at fault.
    EXPECT_EQ(runProgram("--port COM7 --mode sleepy", error), 2);
    EXPECT_NE(error.find("--mode"), std::string::npos);
}

}  // namespace
}  // namespace simtest
