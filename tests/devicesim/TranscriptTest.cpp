// The transcript's reader against its writer: what the device writes reads back field by field.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Transcript.h"

namespace {

TEST(Transcript, ReadsBackWhatTheWriterWrote) {
    // The process id keeps test processes that run at the same time out of each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("transcript-test-" + std::to_string(getpid()));
    {
        // Lives in an inner scope, so the writer is destroyed before the file is read back.
        sim::Transcript out;
        ASSERT_TRUE(out.open(path.string()));
        out.state(0, 19200, "mode app");
        // Times go in as microseconds and come back as milliseconds: 12'400 is read as 12.
        out.rx(12'400, 3, 19200, "dev 81");
        out.tx(15'999, 6, 19200, "dev-answer 81");
        const std::uint8_t junk[] = {0x0F, 0xA5};
        out.rx(20'000, 2, 57600, sim::Transcript::junkKind(junk));
        out.state(21'000, 57600, "exit");
    }
    std::vector<sim::TranscriptLine> lines;
    std::string error;
    ASSERT_TRUE(sim::readTranscriptFile(path.string(), lines, error)) << error;
    std::filesystem::remove(path);

    // Fatal, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].ms, 12);
    EXPECT_EQ(lines[1].dir, "rx");
    EXPECT_EQ(lines[1].bytes, 3);
    EXPECT_EQ(lines[1].baud, 19200);
    EXPECT_EQ(lines[1].kind, "dev");
    EXPECT_EQ(lines[1].args, "81");
    // event() is the line without its time stamp; what() also leaves out direction, byte count and
    // rate.
    EXPECT_EQ(lines[2].event(), "tx 6 19200 dev-answer 81");
    EXPECT_EQ(lines[3].what(), "junk 0F A5");
    // A kind without arguments comes back with no trailing space.
    EXPECT_EQ(lines[4].what(), "exit");
    EXPECT_EQ(lines[4].args, "");
}

TEST(Transcript, NamesTheFirstLineOfAnotherShape) {
    // In turn: the kind is missing, the direction is unknown, and the time is not a number.
    for (const char* bad : {"12 rx 3 19200", "12 up 3 19200 dev 81", "x rx 3 19200 dev 81"}) {
        // The blank line is accepted but still counted, which makes the bad line number 3.
        std::istringstream in(std::string("0 -- 0 19200 mode app\n\n") + bad + "\n");
        std::vector<sim::TranscriptLine> lines;
        std::string error;
        EXPECT_FALSE(sim::readTranscript(in, lines, error)) << bad;
        EXPECT_EQ(error, std::string("transcript line 3: ") + bad);
    }
}

TEST(Transcript, SummaryCountsReceivedCommandsAndRateChanges) {
    std::istringstream in(
        "0 -- 0 19200 mode app\n"
        "5 rx 3 19200 dev 81\n"
        "9 tx 6 19200 dev-answer 81\n"
        "10 rx 3 19200 dev 93\n"
        "20 -- 0 19200 baud 19200\n"
        "1100 -- 0 57600 baud 57600\n"
        "1101 rx 1 57600 sync\n"
        "1102 tx 1 57600 sync\n"
        "1103 rx 5 57600 info\n"
        "1200 rx 10 57600 erase 00F7FF 16\n"
        "1300 rx 3595 57600 write 000000 56\n"
        "1400 rx 2 57600 junk 0F 0F\n");
    std::vector<sim::TranscriptLine> lines;
    std::string error;
    ASSERT_TRUE(sim::readTranscript(in, lines, error)) << error;
    const sim::WireSummary wire = sim::summarizeTranscript(lines);
    // Only received lines count. The device's answer and its echoed sync are tx lines, so there
    // are two commands and one sync, and the junk line adds to none of these counts.
    EXPECT_EQ(wire.deviceCommands, 2);
    EXPECT_EQ(wire.syncs, 1);
    EXPECT_EQ(wire.infos, 1);
    EXPECT_EQ(wire.erases, 1);
    EXPECT_EQ(wire.writes, 1);
    // Each rate appears once, in the order the device took it, however many lines carry it.
    EXPECT_EQ(wire.rates, (std::vector<long>{19200, 57600}));
}

}  // namespace
