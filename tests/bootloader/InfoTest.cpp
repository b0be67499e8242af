/*
 * Runs getBootloaderInfo once against a simulated device for each row of a table and checks its
 * result, its log, the stored start address and the details reported to the host. A row adds
 * device options to a common set, which changes the answer's form or the start address it carries.
 * The rows separate two stages: an answer that fails as a frame logs no details and leaves the
 * start at 0, while a good frame with an unusable start is logged, reported and stored before the
 * call returns false.
 */
#include <gtest/gtest.h>

#include "BootloaderLink.h"

namespace {

struct InfoCase {
    // Also used as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> args;
    // False both for a bad or missing answer and for a good one whose start address is refused.
    bool good;
    // The complete log in order; empty when the call fails without a message.
    QStringList log;
    std::uint32_t bootStart;  // what the object holds afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InfoCase; without it a failing row would be printed as raw bytes.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class BootloaderInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(BootloaderInfo, AnswerIsLocatedCheckedAndBounded) {
    const InfoCase& c = GetParam();
    std::vector<std::string> args = {"--mode", "bootloader", "--no-pacing"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    DeviceSim sim(args);
    Link link;
    ASSERT_TRUE(link.open(sim));
    // These steps are spelled out instead of calling enterBootloader, which would request the
    // information itself and fail in the rows that expect false.
    link.Boot.setBootloaderMode(true);
    link.Boot.setBaudRate(QStringLiteral("57600"));
    ASSERT_TRUE(link.Boot.establishBaudRate());
    // Synchronising may have logged lines of its own; only those of the information request are
    // compared.
    link.Host.Log.clear();

    EXPECT_EQ(link.Boot.getBootloaderInfo(), c.good);
    EXPECT_EQ(link.Host.Log, c.log);
    EXPECT_EQ(link.Boot.BootStart, c.bootStart);
    // Holds for the failing rows too: a bad or missing answer does not cause a second request.
    EXPECT_EQ(wire(sim, "rx", "info").size(), 1u);

    // Reported as data for every answer whose CRC is good, before its start address is judged.
    const bool answered = !c.log.isEmpty() && c.log.front() == "getBootloaderInfo OK";
    ASSERT_EQ(link.Host.Found.size(), answered ? 1u : 0u);
    if (answered) {
        EXPECT_EQ(link.Host.Found[0].versionText(), "1.06");
        EXPECT_EQ(link.Host.Found[0].start, c.bootStart);
    }
}

// The block size is what remains up to 0x10000: 0x10000 - 0xF800 = 2048 bytes.
const QStringList Good0xF800 = {"getBootloaderInfo OK", "Boot block size: 2048 bytes",
                                "Bootloader version 1.06", "Bootloader start address 00F800",
                                "CRC: FE82"};

// A usable start is at least one 64-byte page, at most 0x10000 and on a page boundary. 0xF820 is
// 992 pages and 32 bytes, so it is refused although it lies in range. For 0x10001 the size is
// shown as 0000, not as a negative number.
INSTANTIATE_TEST_SUITE_P(
    Answers, BootloaderInfo,
    ::testing::Values(
        InfoCase{"Good", {}, true, Good0xF800, 0xF800},
        // 24 bytes end the wait by data; the frame is still located and checked.
        InfoCase{"PaddedTo24Bytes", {"--info-long"}, true, Good0xF800, 0xF800},
        InfoCase{"BadCrc", {"--info-bad-crc"}, false, {"getBootloaderInfo: Bad CRC"}, 0},
        InfoCase{"BadCrcPaddedTo24Bytes",
                 {"--info-bad-crc", "--info-long"},
                 false,
                 {"getBootloaderInfo: Bad CRC"},
                 0},
        InfoCase{"NoAnswer", {"--no-info-answer"}, false, {}, 0},
        // A good frame of the wrong shape holds no fields to trust.
        InfoCase{"ExtraCommandByte", {"--info-wrong-cmd"}, false, {}, 0},
        // The start address 0x000400 carries an ETX, escaped on the wire.
        InfoCase{"EscapedField",
                 {"--boot-start", "0x400"},
                 true,
                 {"getBootloaderInfo OK", "Boot block size: 64512 bytes", "Bootloader version 1.06",
                  "Bootloader start address 000400", "CRC: E037"},
                 0x400},
        InfoCase{"HighestStart",
                 {"--boot-start", "0x10000"},
                 true,
                 {"getBootloaderInfo OK", "Boot block size: 0000 bytes", "Bootloader version 1.06",
                  "Bootloader start address 010000", "CRC: AEBF"},
                 0x10000},
        InfoCase{"StartAboveFlash",
                 {"--boot-start", "0x10001"},
                 false,
                 {"getBootloaderInfo OK", "Boot block size: 0000 bytes", "Bootloader version 1.06",
                  "Bootloader start address 010001", "CRC: D80B", "Bootloader address error!"},
                 0x10001},
        InfoCase{"StartBelowOnePage",
                 {"--boot-start", "32"},
                 false,
                 {"getBootloaderInfo OK", "Boot block size: 65504 bytes", "Bootloader version 1.06",
                  "Bootloader start address 000020", "CRC: 89DE", "Bootloader address error!"},
                 0x20},
        InfoCase{"StartOffPageBoundary",
                 {"--boot-start", "0xF820"},
                 false,
                 {"getBootloaderInfo OK", "Boot block size: 2016 bytes", "Bootloader version 1.06",
                  "Bootloader start address 00F820", "CRC: FEBB", "Bootloader address error!"},
                 0xF820}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

}  // namespace
