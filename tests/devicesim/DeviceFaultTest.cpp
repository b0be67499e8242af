// Each fault flag of the simulated device, seen from the serial line and in its records.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Checksums.h"
#include "HexFiles.h"
#include "SimHelpers.h"

namespace simtest {
namespace {

// Runs the simulated device with a fault flag set, sends it requests over the serial line and
// compares the bytes that come back with what that fault should produce. Most tests then stop the
// device and read its transcript, which also proves what the line cannot show, such as a request
// that was received but left unanswered. Bootloader requests need a sync first, so those tests
// call syncBootloader before sending a frame. Parameterised suites run one test body over several
// flags and carry the expected answer in the parameter.
const Bytes Probe{0x81, 0x03, 0x86};
const Bytes Reset{0x93, 0x03, 0xDC};
// Long enough for any answer of an unpaced device to have arrived.
constexpr int SilenceMs = 200;

class DeviceFault : public SimFixture {};

// One flag with its effect on both application commands. The test checks the command that is still
// answered as well as the silenced one, so a flag that mutes too much fails too.
struct AppCase {
    const char* flag;
    bool probeAnswered;
    bool resetAnswered;
};

class ApplicationFault : public SimFixture, public ::testing::WithParamInterface<AppCase> {};

TEST_P(ApplicationFault, SilencesOnlyItsCommand) {
    const AppCase& c = GetParam();
    start({"--no-pacing", c.flag});
    // The full answer length is requested in both cases, so a single unexpected byte makes the
    // size differ from 0. Where silence is expected the wait is only SilenceMs, because that wait
    // always runs to its end.
    EXPECT_EQ(exchange(Probe, 6, c.probeAnswered ? AnswerMs : SilenceMs).size(),
              c.probeAnswered ? 6u : 0u);
    EXPECT_EQ(exchange(Reset, 3, c.resetAnswered ? AnswerMs : SilenceMs).size(),
              c.resetAnswered ? 3u : 0u);
    // An unanswered reset leaves the application running.
    if (!c.resetAnswered) {
        EXPECT_EQ(exchange(Probe, 6).size(), 6u);
    }
    sim->stop();
    const auto transcript = sim->transcript();
    // A request is recorded even when its answer is suppressed. The count is 2 in the
    // unanswered-reset case because the probe is sent again after the reset.
    EXPECT_EQ(countEvents(transcript, "rx 3 19200 dev 81"), c.resetAnswered ? 1 : 2);
    EXPECT_EQ(countEvents(transcript, "rx 3 19200 dev 93"), 1);
    // The switch to the bootloader goes with the reset answer: suppressing the answer also
    // suppresses the mode change.
    EXPECT_EQ(countEvents(transcript, "-- 0 19200 mode bootloader"), c.resetAnswered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, ApplicationFault,
                         ::testing::Values(AppCase{"--no-probe-answer", false, true},
                                           AppCase{"--no-reset-answer", true, false}),
                         [](const auto& info) {
                             // The name tells which answer is missing, so a case whose probe is
                             // answered is the one called NoReset.
                             return std::string(info.param.probeAnswered ? "NoReset" : "NoProbe");
                         });

TEST_F(DeviceFault, ProbeAnswerWithLengthBelowThreeIsFollowedByStrayBytes) {
    start({"--no-pacing", "--probe-short", "5"});
    // Seven bytes are expected, two of answer and the five strays asked for. Requesting eight lets
    // a surplus byte show up in the size check.
    const Bytes answer = exchange(Probe, 8, SilenceMs);
    ASSERT_EQ(answer.size(), 7u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 2), (Bytes{0x81, 0x02}));
    for (std::size_t i = 2; i < answer.size(); ++i) {
        // 0x0F starts a frame, 0x04 ends it and 0x05 escapes the next byte in the bootloader
        // protocol, so strays with these values could be taken for framing.
        EXPECT_TRUE(answer[i] != 0x0F && answer[i] != 0x04 && answer[i] != 0x05) << i;
    }
    // Still the application: the reset is answered as usual.
    EXPECT_EQ(exchange(Reset, 3), Reset);
    sim->stop();
    EXPECT_EQ(countEvents(sim->transcript(), "tx 7 19200 dev-short 81"), 1);
}

TEST_F(DeviceFault, SyncIsEchoedFromTheKthTry) {
    start({"--mode", "bootloader", "--no-pacing", "--sync-after", "3"}, 57600);
    EXPECT_EQ(exchange({0x0F}, 1, SilenceMs), Bytes{});
    EXPECT_EQ(exchange({0x0F}, 1, SilenceMs), Bytes{});
    syncBootloader();
    sim->stop();
    // Two silent tries plus the one made by syncBootloader give three received sync bytes, of
    // which only the last is echoed.
    EXPECT_EQ(countEvents(sim->transcript(), "rx 1 57600 sync"), 3);
    EXPECT_EQ(countEvents(sim->transcript(), "tx 1 57600 sync"), 1);
}

TEST_F(DeviceFault, UnechoedSyncTriesCanAnswerAWrongByte) {
    start({"--mode", "bootloader", "--no-pacing", "--sync-after", "3", "--sync-wrong-byte", "0xFF"},
          57600);
    // With a wrong byte configured, the first two tries are answered at once instead of met with
    // silence, so the normal answer wait is used here.
    EXPECT_EQ(exchange({0x0F}, 1), Bytes{0xFF});
    EXPECT_EQ(exchange({0x0F}, 1), Bytes{0xFF});
    syncBootloader();
    sim->stop();
    EXPECT_EQ(countEvents(sim->transcript(), "tx 1 57600 sync-wrong"), 2);
}

TEST_F(DeviceFault, InformationWithBadCrc) {
    start({"--mode", "bootloader", "--no-pacing", "--info-bad-crc"}, 57600);
    syncBootloader();
    const Bytes body = frameBody(exchangeFrame(infoRequest()));
    // The body is the 14-byte answer without its start and end bytes: ten bytes of data and two of
    // CRC, low byte first. The start address sits in bytes 6 to 8, so 00 F8 00 reads as 0xF800 and
    // shows that the data itself is intact.
    ASSERT_EQ(body.size(), 12u);
    EXPECT_EQ(std::uint32_t(body[6] | body[7] << 8 | body[8] << 16), BootStart);
    EXPECT_NE(sim::crc16(Bytes(body.begin(), body.begin() + 10)), body[10] | body[11] << 8);
}

TEST_F(DeviceFault, InformationWithACommandByteShiftsTheLayout) {
    start({"--mode", "bootloader", "--no-pacing", "--info-wrong-cmd"}, 57600);
    syncBootloader();
    const Bytes body = frameBody(exchangeFrame(infoRequest()));
    // An extra zero byte in front moves each field up by one, so the start address is read from
    // byte 7 instead of 6. The CRC covers eleven bytes and is correct, which means a CRC check
    // alone cannot detect this layout.
    ASSERT_EQ(body.size(), 13u);
    EXPECT_EQ(body[0], 0x00);
    EXPECT_EQ(std::uint32_t(body[7] | body[8] << 8 | body[9] << 16), BootStart);
    EXPECT_EQ(sim::crc16(Bytes(body.begin(), body.begin() + 11)), body[11] | body[12] << 8);
}

TEST_F(DeviceFault, LongInformationFillsTheWholeRead) {
    start({"--mode", "bootloader", "--info-long"}, 57600);
    syncBootloader();
    // 24 bytes at 57600 baud take 4 ms, well inside the flasher's 50 ms.
    const Bytes answer = exchange(infoRequest(), 24);
    // The first 14 bytes are the ordinary answer, complete with its end byte, and ten more follow.
    // The extra read afterwards shows that the device stops at 24.
    ASSERT_EQ(answer.size(), 24u);
    EXPECT_EQ(line.read(1, SilenceMs), Bytes{});
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 14),
              (Bytes{0x0F, 0x00, 0x08, 0x01, 0x06, 0x40, 0x40, 0x00, 0xF8, 0x00, 0x00, 0x82, 0xFE,
                     0x04}));
}

TEST_F(DeviceFault, InformationUnanswered) {
    start({"--mode", "bootloader", "--no-pacing", "--no-info-answer"}, 57600);
    syncBootloader();
    EXPECT_EQ(exchange(infoRequest(), 1, SilenceMs), Bytes{});
    sim->stop();
    EXPECT_EQ(countEvents(sim->transcript(), "rx 5 57600 info"), 1);
}

// The value has the form k:mode, and each case here uses k = 2. An empty answer means that the
// faulty command gets no reply at all.
struct CommandCase {
    const char* name;
    const char* flag;
    const char* value;
    bool write;
    Bytes answer;  // what command 2 gets
};

class CommandFault : public SimFixture, public ::testing::WithParamInterface<CommandCase> {
protected:
    // Gives each index its own flash range. A write covers 56 * 64 = 0xE00 bytes, so index 2
    // starts at 0x1C00. An erase covers 16 pages of 64 bytes, 0x400 in all, and is addressed by
    // its highest byte, so index 2 ends at 0xEFFF. Indexes 1 to 3 all stay below the boot block.
    Bytes command(int index) const {
        return GetParam().write ? writeFrame(std::uint32_t(index) * 0xE00, Bytes(56 * 64, 0x00))
                                : eraseFrame(0xF7FF - std::uint32_t(index) * 0x400, 16);
    }
    const Bytes& goodAnswer() const { return GetParam().write ? writeAnswer() : eraseAnswer(); }
};

TEST_P(CommandFault, HitsOnlyTheKthCommandOfItsKind) {
    const CommandCase& c = GetParam();
    start({"--mode", "bootloader", "--no-pacing", c.flag, c.value}, 57600);
    syncBootloader();
    // The other kind of command does not count towards k.
    if (c.write) {
        EXPECT_EQ(exchange(eraseFrame(0x03FF, 16), 5), eraseAnswer());
    } else {
        EXPECT_EQ(exchange(writeFrame(0xF000, Bytes(64, 0x00)), 6), writeAnswer());
    }
    EXPECT_EQ(exchange(command(1), goodAnswer().size()), goodAnswer());
    if (c.answer.empty()) {
        // Silence is proved by asking for one byte and waiting the whole SilenceMs. A read of zero
        // bytes would prove nothing.
        EXPECT_EQ(exchange(command(2), 1, SilenceMs), Bytes{});
    } else {
        EXPECT_EQ(exchange(command(2), c.answer.size()), c.answer);
    }
    // The command after the faulty one must succeed, which shows that the fault strikes once and
    // does not persist from k onwards.
    EXPECT_EQ(exchange(command(3), goodAnswer().size()), goodAnswer());
}

// The good answers carry CRC bytes 63 30 for erase and 84 40 for write. The badcrc mode flips the
// lowest bit of both bytes, giving 62 31 and 85 41. The wrongcmd mode changes the command byte but
// sends a CRC that matches it: 02 with 42 20, and 05 with A5 50. Write answers have an additional
// 0x05 because 0x04 and 0x05 must be escaped. The etx5 mode replaces the end byte with 0x00.
INSTANTIATE_TEST_SUITE_P(
    Modes, CommandFault,
    ::testing::Values(
        CommandCase{"EraseSilent", "--erase-fault", "2:silent", false, {}},
        CommandCase{
            "EraseBadCrc", "--erase-fault", "2:badcrc", false, {0x0F, 0x03, 0x62, 0x31, 0x04}},
        CommandCase{
            "EraseWrongCmd", "--erase-fault", "2:wrongcmd", false, {0x0F, 0x02, 0x42, 0x20, 0x04}},
        CommandCase{"WriteSilent", "--write-fault", "2:silent", true, {}},
        CommandCase{
            "WriteBadCrc", "--write-fault", "2:badcrc", true, {0x0F, 0x05, 0x04, 0x85, 0x41, 0x04}},
        CommandCase{"WriteWrongCmd",
                    "--write-fault",
                    "2:wrongcmd",
                    true,
                    {0x0F, 0x05, 0x05, 0xA5, 0x50, 0x04}},
        CommandCase{
            "WriteEtx5", "--write-fault", "2:etx5", true, {0x0F, 0x05, 0x04, 0x84, 0x40, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

struct VanishCase {
    const char* name;
    const char* flag;
    bool write;
};

class VanishFault : public SimFixture, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(VanishFault, PortDisappearsWhileTheCommandArrivesAndLeavesItUndone) {
    const VanishCase& c = GetParam();
    // An old application everywhere below the boot block shows what each command did.
    const std::string oldHex = scratch.file("old.hex");
    std::vector<std::uint8_t> old(0x20000, 0xFF);
    // 0x3C differs both from the 0xFF an erase leaves and from the 0x00 that is written, so an
    // untouched byte can be told from either result.
    std::fill(old.begin(), old.begin() + BootStart, 0x3C);
    ASSERT_TRUE(writeHexImage(oldHex, old));
    // Pacing stays on here, so the command takes time on the line and the port can go away while
    // it is still arriving.
    start({"--mode", "bootloader", "--flash-in", oldHex, c.flag, "2:vanish"}, 57600);
    syncBootloader();
    if (c.write) {
        EXPECT_EQ(exchange(writeFrame(0x0000, Bytes(56 * 64, 0x00)), 6), writeAnswer());
        // The second command is only written, not exchanged, because no answer will come. The read
        // further down then waits for the line to be lost.
        ASSERT_TRUE(line.write(writeFrame(0x0E00, Bytes(56 * 64, 0x00))));
    } else {
        EXPECT_EQ(exchange(eraseFrame(0xF7FF, 16), 5), eraseAnswer());
        ASSERT_TRUE(line.write(eraseFrame(0xF3FF, 16)));
    }
    EXPECT_EQ(line.read(1, 10000), Bytes{});
    EXPECT_TRUE(line.lineLost());
    // By the time the line is gone, so is the link, and the dump is complete.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linkPath())));
    const auto flash = sim->flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    // These two addresses border each other where the commands meet. The first write fills 0x0000
    // to 0x0DFF and the second would begin at 0x0E00. The first erase clears 0xF400 to 0xF7FF and
    // the second would end at 0xF3FF.
    const std::uint32_t done = c.write ? 0x0DFF : 0xF400;
    const std::uint32_t undone = c.write ? 0x0E00 : 0xF3FF;
    EXPECT_EQ(flash[done], c.write ? 0x00 : 0xFF);
    EXPECT_EQ(flash[undone], 0x3C);

    EXPECT_TRUE(sim->waitForExit(5000));
    const auto transcript = sim->transcript();
    EXPECT_EQ(countEvents(transcript, "-- 0 57600 vanish"), 1);
    // In the write case every received item is counted, the sync and the first write, so the
    // interrupted frame must leave no record of its own. The erase case counts only erases.
    EXPECT_EQ(countEvents(transcript, c.write ? "rx" : "rx 10 57600 erase"), c.write ? 2 : 1);
    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.back().kind, "exit");
}

INSTANTIATE_TEST_SUITE_P(Commands, VanishFault,
                         ::testing::Values(VanishCase{"Erase", "--erase-fault", false},
                                           VanishCase{"Write", "--write-fault", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceFault, SplitAnswersPauseHalfway) {
    // The erase time is set to zero so that the gap between the two halves comes from the split
    // alone.
    start({"--mode", "bootloader", "--no-pacing", "--erase-ms", "0", "--split", "400"}, 57600);
    syncBootloader();
    ASSERT_TRUE(line.write(eraseFrame(0x03FF, 16)));
    EXPECT_EQ(line.read(5, AnswerMs), eraseAnswer());
    sim->stop();
    // The device's own schedule shows the pause; the test's clock would add its own delays.
    const auto transcript = sim->transcript();
    // The five answer bytes are sent as two and then three.
    const long first = eventMs(transcript, "tx 2 57600 erase-answer 1/2");
    const long second = eventMs(transcript, "tx 3 57600 erase-answer 2/2");
    ASSERT_GE(first, 0);
    EXPECT_GE(second - first, 400);
}

TEST_F(DeviceFault, LateAnswersKeepTheLineQuietFirst) {
    start({"--mode", "bootloader", "--no-pacing", "--late", "400"}, 57600);
    syncBootloader();
    sim->stop();
    const auto transcript = sim->transcript();
    const long received = eventMs(transcript, "rx 1 57600 sync");
    ASSERT_GE(received, 0);
    EXPECT_GE(eventMs(transcript, "tx 1 57600 sync") - received, 400);
}

TEST_F(DeviceFault, NoiseComesBeforeFrameAnswersButNotBeforeTheSyncEcho) {
    start({"--mode", "bootloader", "--no-pacing", "--noise", "3"}, 57600);
    syncBootloader();
    // Three noise bytes and the five-byte erase answer make eight.
    const Bytes answer = exchange(eraseFrame(0x03FF, 16), 8);
    ASSERT_EQ(answer.size(), 8u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(answer[i], 0x0F);
        EXPECT_NE(answer[i], 0x04);
        EXPECT_NE(answer[i], 0x05);
    }
    EXPECT_EQ(Bytes(answer.begin() + 3, answer.end()), eraseAnswer());
    sim->stop();
    // The single noise record belongs to the erase answer. The sync echo before it had none, or
    // there would be two.
    EXPECT_EQ(countEvents(sim->transcript(), "tx 3 57600 noise"), 1);
}

TEST_F(DeviceFault, SilentDeviceAnswersNothing) {
    start({"--mode", "silent", "--no-pacing"});
    EXPECT_EQ(exchange(Probe, 1, SilenceMs), Bytes{});
    EXPECT_EQ(exchange({0x0F}, 1, SilenceMs), Bytes{});
    EXPECT_EQ(exchange(infoRequest(), 1, SilenceMs), Bytes{});
    sim->stop();
    EXPECT_EQ(countEvents(sim->transcript(), "tx"), 0);
    // The silent mode still listens and records what it gets, here as junk with the bytes in hex.
    EXPECT_EQ(countEvents(sim->transcript(), "rx 3 19200 junk 81 03 86"), 1);
}

}  // namespace
}  // namespace simtest
