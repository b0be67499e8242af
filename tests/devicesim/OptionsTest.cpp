// The command line of the simulated device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

namespace {

using Args = std::vector<std::string>;

// Puts the required port in front, so that a test lists only the flags it is about. `args` is a
// copy, and the caller's list stays as it was.
sim::ParsedOptions parse(Args args) {
    args.insert(args.begin(), {"--port", "COM7"});
    return sim::parseOptions(args);
}

TEST(DeviceOptions, DefaultsAreAnAnsweringApplicationAtModestDeviceTimes) {
    const sim::ParsedOptions p = parse({});
    // An empty error means success. The check is fatal because the option values mean nothing
    // after a failed parse.
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.port, "COM7");
    EXPECT_EQ(p.options.mode, sim::StartMode::App);
    EXPECT_EQ(p.options.bootStart, 0xF800u);
    EXPECT_TRUE(p.options.pacing);
    EXPECT_EQ(p.options.eraseMs, 32);
    EXPECT_EQ(p.options.writeMs, 112);
    EXPECT_EQ(p.options.syncAfter, 1);
    EXPECT_TRUE(p.options.eraseFaults.empty());
}

TEST(DeviceOptions, ValuesInBothFormsAndNumbersInHexOrDecimal) {
    // Mixes `--flag=value` with `--flag value`, and repeats --write-fault to show that its entries
    // add up instead of replacing each other.
    const sim::ParsedOptions p = parse({"--mode=bootloader",
                                        "--boot-start",
                                        "0x10001",
                                        "--erase-ms=0",
                                        "--write-ms",
                                        "7",
                                        "--sync-after",
                                        "3",
                                        "--sync-wrong-byte",
                                        "0xAA",
                                        "--erase-fault",
                                        "2:badcrc",
                                        "--write-fault=18:etx5",
                                        "--write-fault",
                                        "1:vanish",
                                        "--write-fault",
                                        "5:stall",
                                        "--no-pacing",
                                        "--split",
                                        "20",
                                        "--noise",
                                        "4",
                                        "--probe-short",
                                        "0"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.mode, sim::StartMode::Bootloader);
    // An odd address is taken as given, with no rounding to a page.
    EXPECT_EQ(p.options.bootStart, 0x10001u);
    // Zero is a valid time; the rejected cases below show that -1 is not.
    EXPECT_EQ(p.options.eraseMs, 0);
    EXPECT_EQ(p.options.writeMs, 7);
    EXPECT_EQ(p.options.syncAfter, 3);
    EXPECT_EQ(p.options.syncWrongByte, 0xAA);
    // Faults are keyed by the number of the command they hit, counted from 1. at() throws for a
    // missing key, so a lost entry fails the test.
    EXPECT_EQ(p.options.eraseFaults.at(2), sim::CommandFault::BadCrc);
    EXPECT_EQ(p.options.writeFaults.at(18), sim::CommandFault::Etx5);
    EXPECT_EQ(p.options.writeFaults.at(1), sim::CommandFault::Vanish);
    EXPECT_EQ(p.options.writeFaults.at(5), sim::CommandFault::Stall);
    EXPECT_FALSE(p.options.pacing);
    EXPECT_EQ(p.options.splitMs, 20);
    EXPECT_EQ(p.options.noise, 4);
    EXPECT_EQ(p.options.probeShort, 0);
}

TEST(DeviceOptions, FaultsAimedAtOneKindOfAnswer) {
    // `--late 5` without a kind applies to all answers, while `erase:750` and `sync:0` set one
    // kind each.
    const auto p =
        sim::parseOptions(Args{"--port", "COM7", "--late", "5", "--late", "erase:750",
                               "--late=sync:0", "--vanish-at", "info", "--probe-garbage", "9"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(sim::lateness(p.options, sim::Answer::Erase), 750);
    // The explicit 0 must win over the general 5, so a zero cannot be treated as "not set". Write
    // has no value of its own and falls back to 5 below.
    EXPECT_EQ(sim::lateness(p.options, sim::Answer::Sync), 0);
    EXPECT_EQ(sim::lateness(p.options, sim::Answer::Write), 5);
    EXPECT_EQ(p.options.vanishAt, sim::Answer::Info);
    EXPECT_EQ(p.options.probeGarbage, 9);
}

class DeviceOptionsRejects : public ::testing::TestWithParam<Args> {};

// Asks only that there is an error and leaves its wording open.
TEST_P(DeviceOptionsRejects, WithAnError) {
    EXPECT_NE(sim::parseOptions(GetParam()).error, "");
}

// Each case after the empty list, which lacks the port, breaks one rule. Some lie just past a
// limit: 0x100 does not fit a byte, and 4097 is one above 4096. Fault numbers start at 1, so
// `0:silent` fails. `etx5` and `stall` are accepted for writes but not for erases, and a switch
// such as --no-pacing takes no value.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceOptionsRejects,
                         ::testing::Values(Args{}, Args{"--port", "COM0"}, Args{"--port", "com7"},
                                           Args{"--port", "COM7", "--mode", "sleepy"},
                                           Args{"--port", "COM7", "--erase-ms"},
                                           Args{"--port", "COM7", "--erase-ms", "-1"},
                                           Args{"--port", "COM7", "--boot-start", "0xG"},
                                           Args{"--port", "COM7", "--sync-after", "0"},
                                           Args{"--port", "COM7", "--sync-wrong-byte", "0x100"},
                                           Args{"--port", "COM7", "--erase-fault", "0:silent"},
                                           Args{"--port", "COM7", "--erase-fault", "1:etx5"},
                                           Args{"--port", "COM7", "--erase-fault", "1:stall"},
                                           Args{"--port", "COM7", "--write-fault", "3"},
                                           Args{"--port", "COM7", "--noise", "4097"},
                                           Args{"--port", "COM7", "--late", "flash:10"},
                                           Args{"--port", "COM7", "--late", "erase:"},
                                           Args{"--port", "COM7", "--vanish-at", "erase"},
                                           Args{"--port", "COM7", "--probe-garbage", "4097"},
                                           Args{"--port", "COM7", "--no-pacing=1"},
                                           Args{"--port", "COM7", "--bogus"}));

// The help's entry for `flag`: from its line up to the next flag's line.
std::string helpEntry(const std::string& help, const std::string& flag) {
    // The line break and indent keep a mention of the flag inside another entry's text from
    // matching. The space after it keeps `--port` from finding `--port-dir`.
    const std::size_t at = help.find("\n  " + flag + " ");
    if (at == std::string::npos) {
        return {};
    }
    // Searching from `at + 1` steps over this entry's own line break; from `at` the search would
    // find the entry itself and cut it to nothing.
    const std::size_t end = help.find("\n  -", at + 1);
    // The last entry has no flag after it and runs to the end of the help.
    return help.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(DeviceOptions, HelpDocumentsEveryFlagAndTheDefaultOfEveryValue) {
    const std::string help = sim::helpText();
    // For these flags an entry is enough; no default has to be named.
    for (const char* flag : {"--no-pacing", "--no-probe-answer", "--no-reset-answer",
                             "--info-bad-crc", "--info-wrong-cmd", "--info-long",
                             "--no-info-answer", "--erase-fault", "--write-fault"}) {
        EXPECT_NE(helpEntry(help, flag), "") << flag;
    }
    for (const char* mode : {"silent", "badcrc", "wrongcmd", "vanish", "etx5", "stall"}) {
        EXPECT_NE(help.find(mode), std::string::npos) << mode;
    }
    for (const char* flag :
         {"--port", "--port-dir", "--mode", "--boot-start", "--boot-image", "--flash-in",
          "--flash-out", "--transcript", "--exit-after", "--erase-ms", "--write-ms", "--sync-after",
          "--sync-wrong-byte", "--split", "--late", "--noise", "--probe-short", "--probe-garbage",
          "--vanish-at"}) {
        // A flag without an entry gives an empty string, which holds neither word, so a missing
        // flag fails here too.
        const std::string entry = helpEntry(help, flag);
        EXPECT_TRUE(entry.find("default") != std::string::npos ||
                    entry.find("required") != std::string::npos)
            << flag << ":" << entry;
    }
    EXPECT_NE(helpEntry(help, "-h, --help"), "");
    // Help is recognised even though the required --port is absent.
    EXPECT_TRUE(sim::parseOptions(Args{"--help"}).help);
    EXPECT_TRUE(sim::parseOptions(Args{"-h"}).help);
}

}  // namespace
