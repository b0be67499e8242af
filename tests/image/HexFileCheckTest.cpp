// The HEX file report: what it counts, how it merges address ranges and finds gaps, and the first
// refused line.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HexFileCheck.h"
#include "HexRecord.h"
#include "TempDir.h"

namespace {

using Range = HexFileReport::Range;

std::string data(std::uint16_t address, int count) {
    return record(address, 0, std::vector<std::uint8_t>(std::size_t(count), 0x5A));
}

// Type 04 carries the upper 16 address bits, high byte first: 0x0030 becomes the bytes 00 30 and
// moves the following data to 0x300000.
std::string upper(std::uint16_t value) {
    return record(0, 4, {std::uint8_t(value >> 8), std::uint8_t(value)});
}

// Ranges are half-open and come out sorted, whatever the order of the records. 0x0000 to 0x0010
// and 0x0010 to 0x0018 touch and become one. Gaps lie only between ranges, so none follows
// 0x10002.
TEST(HexFileCheck, MergesRangesAndFindsGaps) {
    const HexFileReport report = checkHexLines({
        upper(0x0000),
        data(0x0100, 16),
        data(0x0000, 16),
        data(0x0010, 8),  // touches the first record: one range
        data(0x0104, 4),  // inside an earlier one
        data(0x0200, 0),  // empty: no range
        upper(0x0001),    // 0x10000 and up
        data(0x0000, 2),
        upper(0x0030),  // configuration: read, not written
        data(0x0001, 1),
        record(0, 1, {}),
    });
    EXPECT_TRUE(report.accepted());
    EXPECT_EQ(report.records, 11);
    // Counts records, not bytes: the empty one and the one in the configuration region are
    // included.
    EXPECT_EQ(report.dataRecords, 7);
    EXPECT_EQ(report.addressRecords, 3);
    EXPECT_EQ(report.endOfFileRecords, 1);
    EXPECT_EQ(report.programRanges,
              (std::vector<Range>{{0x0000, 0x0018}, {0x0100, 0x0110}, {0x10000, 0x10002}}));
    EXPECT_EQ(report.gaps, (std::vector<Range>{{0x0018, 0x0100}, {0x0110, 0x10000}}));
    // The four bytes at 0x0104 lie inside 0x0100 to 0x0110 and count once: 24 + 16 + 2 = 42.
    EXPECT_EQ(report.programBytes, 0x18u + 0x10u + 2u);
    EXPECT_EQ(report.otherRegionBytes, 1);
}

// In the lower-case record the checksum is right (01 + AB = AC, and 0x100 - AC = 54), so only the
// case of the digits is at fault. The last case has two bad lines and must report the earlier one.
TEST(HexFileCheck, NamesTheFirstRefusedLineAndItsReason) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        int line;
        std::string reason;
    } cases[] = {
        {"empty file", {}, 1, "empty file"},
        {"blank line", {data(0, 4), "", record(0, 1, {})}, 2, "empty line"},
        {"lower case", {data(0, 1), ":01000000ab54"}, 2, "data byte missing or not upper-case"},
        {"checksum", {data(0, 1).substr(0, 11) + "00"}, 1, "checksum missing or wrong"},
        {"segment address", {record(0, 2, {0x10, 0x00})}, 1, "record type other than"},
        {"first of two", {data(0, 2), "", ":zz"}, 2, "empty line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HexFileReport report = checkHexLines(c.lines);
        // checkHexLines is given lines and no file name, so the path that errorText() puts in
        // front is set here.
        report.path = "f.hex";
        EXPECT_FALSE(report.accepted());
        EXPECT_EQ(report.errorLine, c.line);
        // rfind with position 0 tests for a prefix, which lets the table hold just the start of a
        // reason.
        EXPECT_EQ(report.errorReason.rfind(c.reason, 0), 0u) << report.errorReason;
        EXPECT_EQ(report.errorText(),
                  "f.hex:" + std::to_string(c.line) + ": " + report.errorReason);
    }
}

TEST(HexFileCheck, ReadsFilesAsTheFlasherHoldsThem) {
    const TempDir dir;
    const std::string path = dir.file("firmware.hex");
    writeFile(path, data(0, 4) + "\r\n" + record(0, 1, {}) + "\r\n");
    const HexFileReport good = checkHexFile(path);
    EXPECT_TRUE(good.accepted()) << good.errorText();
    // The CR LF after the last record must not count as a third, empty line.
    EXPECT_EQ(good.lines.size(), 2u);
    std::filesystem::remove(path);

    const HexFileReport missing = checkHexFile(path);
    EXPECT_FALSE(missing.accepted());
    // A file that cannot be read has no line to blame, so the message goes from the path straight
    // to the reason.
    EXPECT_EQ(missing.errorText().rfind(path + ": cannot read the file", 0), 0u);
    const HexFileReport directory = checkHexFile(dir.path().string());
    EXPECT_EQ(directory.errorText(), dir.path().string() + ": is a directory, not a file");
}

}  // namespace
