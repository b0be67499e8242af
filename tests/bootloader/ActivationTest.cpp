/*
 * Runs the link's bootloader activation against a simulated device and compares both ends: the
 * lines, results and port state the host recorded, and the events in the device's transcript. The
 * activation tests follow one path, from an optional probe through reset, break and
 * synchronisation to the information request, and stop it at different points. The parameterised
 * tests at the end call the synchronisation step alone. Logs are compared whole, so an added,
 * missing or reordered line fails a test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "BootloaderLink.h"
#include "Norvcomm.h"

namespace {

// Log lines expected once the information request has succeeded; they are appended to the
// synchronisation lines of each run that gets that far. The block of 2048 bytes from 0xF800 ends
// exactly at 0x10000.
const QStringList InfoLines0xF800 = {"getBootloaderInfo OK", "Boot block size: 2048 bytes",
                                     "Bootloader version 1.06", "Bootloader start address 00F800",
                                     "CRC: FE82"};

// Matches part of an event, so the bytes of a frame are found even when the event holds more text
// around them.
bool anyContains(const std::vector<std::string>& events, const std::string& text) {
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& e) { return e.find(text) != std::string::npos; });
}

TEST(BootloaderActivation, RunningApplicationIsProbedResetAndSynchronisedAt57600) {
    DeviceSim sim({"--mode", "app", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    link.Boot.setBootloaderMode(false);

    // The probe comes first, and its success is what the argument true stands for in the next
    // call: a running application that has to be reset.
    ASSERT_TRUE(link.Boot.probeApplication());
    ASSERT_TRUE(link.Boot.activateBootloader(true));

    EXPECT_EQ(link.Host.Log, QStringList({"activateBootloader", "SetBreak", "ClearBreak",
                                          "Baud rate established"}) +
                                 InfoLines0xF800);
    EXPECT_EQ(link.Boot.BootStart, 0xF800u);
    EXPECT_TRUE(link.Host.Results.isEmpty());
    EXPECT_FALSE(link.Host.Ending);
    // Both lists cover the whole run: two openings of the port, with the status text shown as
    // active each time.
    EXPECT_EQ(link.Host.PortTexts, (QStringList{"COM7 active", "COM7 active"}));
    EXPECT_EQ(link.Host.PortOpenings, 2);
    ASSERT_EQ(link.Host.Found.size(), 1u);
    EXPECT_EQ(link.Host.Found[0].versionText(), "1.06");
    EXPECT_EQ(link.Host.Found[0].start, 0xF800u);
    EXPECT_EQ(link.Host.Found[0].blockSize, 2048);

    EXPECT_EQ(wire(sim, "rx", "dev"), (std::vector<std::string>{"dev 81", "dev 93"}));
    EXPECT_EQ(wire(sim, "tx", "dev-answer"),
              (std::vector<std::string>{"dev-answer 81", "dev-answer 93"}));
    // The rate is checked just for synchronisation and information events; the application's own
    // frames are left out of this check.
    for (const sim::TranscriptLine& event : sim.transcript()) {
        if (event.dir == "rx" && (event.what() == "sync" || event.what() == "info")) {
            EXPECT_EQ(event.baud, 57600) << event.what();
        }
    }
}

TEST(BootloaderActivation, DeviceAlreadyInBootloaderGetsNoResetCommand) {
    DeviceSim sim({"--mode", "bootloader", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    link.Boot.setBootloaderMode(false);

    // The probe's answer is handed on as the argument, so a silent application leads to activation
    // without the reset frame 93.
    const bool answered = link.Boot.probeApplication();
    EXPECT_FALSE(answered);
    ASSERT_TRUE(link.Boot.activateBootloader(answered));

    EXPECT_EQ(link.Host.Log, QStringList({"activateBootloader", "SetBreak", "ClearBreak",
                                          "Baud rate established"}) +
                                 InfoLines0xF800);
    // The probe reaches the bootloader as junk; nothing else of the application framing.
    const std::vector<std::string> received = wire(sim, "rx", "");
    EXPECT_TRUE(anyContains(received, "81 03 86"));
    EXPECT_FALSE(anyContains(received, "93 03 DC"));
}

TEST(BootloaderActivation, UnansweredResetEndsTheRunAndKillsThePort) {
    DeviceSim sim({"--mode", "app", "--no-reset-answer", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    link.Boot.setBootloaderMode(false);
    ASSERT_TRUE(link.Boot.probeApplication());

    EXPECT_FALSE(link.Boot.activateBootloader(true));

    EXPECT_EQ(link.Host.Results, QStringList{"Kestrune reset error"});
    EXPECT_TRUE(link.Host.Ending);
    // The log stops before "SetBreak", which shows that the break is not begun until the reset has
    // been answered.
    EXPECT_EQ(link.Host.Log, QStringList{"activateBootloader"});
    EXPECT_FALSE(link.Boot.comm()->GetOpenState());
    EXPECT_FALSE(link.Boot.getCommStat().Active);
    // The device did receive the reset frame; only its answer is missing, and that alone must keep
    // the synchronisation from starting.
    EXPECT_EQ(wire(sim, "rx", "dev"), (std::vector<std::string>{"dev 81", "dev 93"}));
    EXPECT_TRUE(wire(sim, "rx", "sync").empty());
}

// No simulator is opened here, so the link has no port. The log still holds "activateBootloader",
// as that line is written before the failure is reported.
TEST(BootloaderActivation, ClosedPortEndsTheRunBeforeAnythingIsSent) {
    Link link;
    EXPECT_FALSE(link.Boot.activateBootloader(true));
    EXPECT_EQ(link.Host.Results, QStringList{"I can't open COM-port"});
    EXPECT_TRUE(link.Host.Ending);
    EXPECT_EQ(link.Host.Log, QStringList{"activateBootloader"});
}

QStringList repeated(const QString& line, int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines << line;
    }
    return lines;
}

// A series has five attempts. The first five time out, the second series starts with a sixth
// time-out, and the seventh attempt is echoed, which makes seven synchronisation events on the
// wire.
TEST(BootloaderActivation, SyncEchoedOnlyOnSeventhTryNeedsTheSecondSeries) {
    DeviceSim sim({"--mode", "bootloader", "--sync-after", "7", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));

    ASSERT_TRUE(link.Boot.activateBootloader(false));

    EXPECT_EQ(link.Host.Log, QStringList({"activateBootloader", "SetBreak", "ClearBreak"}) +
                                 repeated("Baud rate time out", 5) +
                                 QStringList({"Repeat establishBaudRate", "Baud rate time out",
                                              "Baud rate established"}) +
                                 InfoLines0xF800);
    EXPECT_EQ(wire(sim, "rx", "sync").size(), 7u);
}

// An echo after 100 attempts is out of reach of the two series of five, so exactly ten are sent.
// Activation then returns false without adding a result, unlike the reset and closed port
// failures.
TEST(BootloaderActivation, SyncNeverEchoedFailsAfterTwoSeriesWithoutInformationRequest) {
    DeviceSim sim({"--mode", "bootloader", "--sync-after", "100", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));

    EXPECT_FALSE(link.Boot.activateBootloader(false));

    EXPECT_EQ(link.Host.Log, QStringList({"activateBootloader", "SetBreak", "ClearBreak"}) +
                                 repeated("Baud rate time out", 5) +
                                 QStringList({"Repeat establishBaudRate"}) +
                                 repeated("Baud rate time out", 5));
    EXPECT_EQ(wire(sim, "rx", "sync").size(), 10u);
    EXPECT_TRUE(wire(sim, "rx", "info").empty());
    EXPECT_TRUE(link.Host.Results.isEmpty());
}

// One row of the synchronisation table: extra simulator arguments, the expected return value and
// the exact log of a single series.
struct SyncCase {
    const char* name;
    std::vector<std::string> args;
    bool established;
    QStringList log;
};

// GoogleTest finds this overload through the namespace of SyncCase and shows the row's name in its
// output instead of the raw bytes of the struct.
void PrintTo(const SyncCase& c, std::ostream* os) {
    *os << c.name;
}

class BootloaderSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(BootloaderSync, OneSeriesOfAttempts) {
    std::vector<std::string> args = {"--mode", "bootloader", "--no-pacing"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    DeviceSim sim(args);
    Link link;
    ASSERT_TRUE(link.open(sim));
    // Activation is not called here, so the mode and the rate are set by hand before the series
    // starts. For the same reason the expected logs have no break lines and no "Repeat
    // establishBaudRate".
    link.Boot.setBootloaderMode(true);
    link.Boot.setBaudRate(QStringLiteral("57600"));

    EXPECT_EQ(link.Boot.establishBaudRate(), GetParam().established);
    EXPECT_EQ(link.Host.Log, GetParam().log);
}

// Wrong bytes are logged in decimal: 0xFF as 255, 0x2A as 42. With an echo due on attempt 3, two
// bad answers come before success; with 6, the echo lies one past the five attempts, so the series
// fails.
INSTANTIATE_TEST_SUITE_P(
    Answers, BootloaderSync,
    ::testing::Values(
        SyncCase{"FirstTry", {}, true, {"Baud rate established"}},
        SyncCase{"ThirdTryAfterWrongBytes",
                 {"--sync-after", "3", "--sync-wrong-byte", "0xFF"},
                 true,
                 {"Bad answer - 255", "Bad answer - 255", "Baud rate established"}},
        SyncCase{"OnlyWrongBytes",
                 {"--sync-after", "6", "--sync-wrong-byte", "0x2A"},
                 false,
                 repeated("Bad answer - 42", 5)},
        SyncCase{"NoEcho", {"--sync-after", "6"}, false, repeated("Baud rate time out", 5)}));

}  // namespace
