/*
 * Tests the HEX parser on hand-written records: which ones it refuses and why, and which bytes the
 * accepted ones leave in the program image. The fixture hands the reader a buffer that the test
 * owns, clears it through the reader and then looks at the buffer directly. A blank byte is 0xFF,
 * so whatever differs from that counts as programmed. The reader keeps its address and region from
 * one record to the next, and several tests depend on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "FirmwareImage.h"

namespace {

class HexReaderTest : public ::testing::Test {
protected:
    // The buffer starts as 0x00, so the 0xFF that the tests expect in untouched places comes from
    // this call.
    HexReaderTest() { reader.ClearProgramImage(); }

    bool Parse(const std::vector<const char*>& lines) {
        return reader.ParseHexLines(lines.data(), static_cast<int>(lines.size()));
    }

    // A stored 0xFF looks the same as a blank byte, so records used with this count must not
    // contain one.
    long ProgrammedBytes() const {
        return std::count_if(image.begin(), image.end(), [](std::uint8_t b) { return b != 0xFF; });
    }

    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(ProgramImageSize, 0x00);
    // Must stay below image: members are initialized in order of declaration, and the reader takes
    // a pointer into the vector. Resizing the vector later would leave that pointer dangling.
    HexReader reader{image.data()};
};

// Valid records used throughout (checksums worked out by hand).
constexpr const char* Data4At10 = ":0400100012345678D8";  // 12 34 56 78 at offset 0x0010
// The checksum brings the sum of the bytes to 0 modulo 0x100: 01+00+10+00+5A is 6B, and 6B+95 is
// 0x100.
constexpr const char* Byte5AAt10 = ":010010005A95";
constexpr const char* ByteA5At10 = ":01001000A54A";
constexpr const char* Byte5AAt11 = ":010011005A94";
constexpr const char* EndOfFile = ":00000001FF";
constexpr const char* Upper0000 = ":020000040000FA";
constexpr const char* Upper0001 = ":020000040001F9";
constexpr const char* Upper0030 = ":020000040030CA";
constexpr const char* Upper00F0 = ":0200000400F00A";

}  // namespace

// -1 stands for every kind of bad text, the empty string included. There is no skipping of spaces
// and no sign or prefix, and 7FFFFFFF is the largest value that can be returned.
TEST(HexToInt, ReadsUpperCaseHexOnly) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},         {"9", 9},         {"F", 15},        {"10", 16},
        {"FF", 255},      {"1A2B", 0x1A2B}, {"FFFF", 0xFFFF}, {"7FFFFFFF", 0x7FFFFFFF},
        {"", -1},         {"a", -1},        {"1f", -1},       {"G", -1},
        {" 1", -1},       {"1 ", -1},       {"-1", -1},       {"0x1", -1},
        {"80000000", -1},  // does not fit an int
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexToInt(c.text), c.value) << '"' << c.text << '"';
    }
}

struct Rejection {
    const char* name;
    std::vector<const char*> lines;
    const char* reason;  // part of the reason the reader gives
};

// Keeps the test names readable in listings.
void PrintTo(const Rejection& rejection, std::ostream* os) {
    *os << rejection.name;
}

class HexReaderRejects : public HexReaderTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(HexReaderRejects, RecordWithItsReason) {
    EXPECT_FALSE(Parse(GetParam().lines));
    // Looks for the reason anywhere in the text, so a case needs only the words that tell it from
    // the others.
    EXPECT_NE(std::string(reader.RejectReason).find(GetParam().reason), std::string::npos)
        << reader.RejectReason;
}

// CutInsideType leaves the single digit 0 as the type; that still passes as type 00, so the
// refusal names the missing data byte. DataCrossingImageEnd starts inside the image at 0x1FFF8,
// but its 16 bytes would run to 0x20008.
INSTANTIATE_TEST_SUITE_P(
    Records, HexReaderRejects,
    ::testing::Values(
        Rejection{"LowerCaseDigits", {":04001000abcdef0184"}, "data byte"},
        Rejection{"LowerCaseChecksum", {":0400100012345678d8"}, "checksum"},
        Rejection{"WrongChecksumDigit", {":0400100012345678D9"}, "checksum"},
        Rejection{"CutInsideData", {":04001000123456"}, "data byte"},
        Rejection{"CutBeforeChecksum", {":0400100012345678"}, "checksum"},
        Rejection{"CutInsideChecksum", {":0400100012345678D"}, "checksum"},
        Rejection{"CutInsideType", {":0400100"}, "data byte"},
        Rejection{"EmptyLine", {""}, "empty line"},
        Rejection{"RecordMarkOnly", {":"}, "byte count"},
        Rejection{"BadAddress", {":04G01000"}, "address"},
        Rejection{"ExtendedSegmentAddress", {":020000021000EC"}, "record type other"},
        Rejection{"StartSegmentAddress", {":0400000300003800C1"}, "record type other"},
        Rejection{"StartLinearAddress", {":04000005000000CD2A"}, "record type other"},
        Rejection{"DataAboveImage", {":020000040002F8", ":0100000000FF"}, "0x20000"},
        Rejection{"DataCrossingImageEnd",
                  {Upper0001, ":10FFF8000102030405060708090A0B0C0D0E0F1071"},
                  "0x20000"},
        // 0xFFFFFFFF + 2 wraps a 32-bit sum back into the image.
        Rejection{"DataAtTopOfAddressSpace", {":02000004FFFFFC", ":02FFFF000102FD"}, "0x20000"}),
    [](const ::testing::TestParamInfo<Rejection>& info) { return std::string(info.param.name); });

// A refusal does not undo earlier records, so after a false result the image may be partly filled.
TEST_F(HexReaderTest, StopsAtFirstRejectedLineKeepingWhatCameBefore) {
    EXPECT_FALSE(Parse({Byte5AAt10, ":0400100012345678D9", Byte5AAt11}));
    EXPECT_EQ(image[0x10], 0x5A);
    EXPECT_EQ(image[0x11], 0xFF);
}

TEST_F(HexReaderTest, StoresDataRecordAtItsAddress) {
    ASSERT_TRUE(Parse({Data4At10, EndOfFile}));
    EXPECT_EQ(image[0x0F], 0xFF);
    EXPECT_EQ(image[0x10], 0x12);
    EXPECT_EQ(image[0x11], 0x34);
    EXPECT_EQ(image[0x12], 0x56);
    EXPECT_EQ(image[0x13], 0x78);
    EXPECT_EQ(ProgrammedBytes(), 4);
}

TEST_F(HexReaderTest, IgnoresCharactersAfterTheChecksum) {
    EXPECT_TRUE(Parse({":010010005A95\r", ":010011005A94 trailing text"}));
    EXPECT_EQ(image[0x10], 0x5A);
    EXPECT_EQ(image[0x11], 0x5A);
}

// The last record points at 0x20000, just past the image, yet passes because it has no byte to
// store; with one byte the same address is refused.
TEST_F(HexReaderTest, EmptyDataRecordChangesNothingWhereverItPoints) {
    EXPECT_TRUE(Parse({":00001000F0", ":020000040002F8", ":0000000000"}));
    EXPECT_EQ(ProgrammedBytes(), 0);
}

// The end-of-file record does not end the parse; lines behind it still count.
TEST_F(HexReaderTest, AppliesRecordsAfterEndOfFile) {
    EXPECT_TRUE(Parse({EndOfFile, Byte5AAt10}));
    EXPECT_EQ(image[0x10], 0x5A);
}

TEST_F(HexReaderTest, LaterRecordOverwritesEarlierOne) {
    EXPECT_TRUE(Parse({Data4At10, Byte5AAt11}));
    EXPECT_EQ(image[0x10], 0x12);
    EXPECT_EQ(image[0x11], 0x5A);
    EXPECT_EQ(image[0x12], 0x56);
}

TEST_F(HexReaderTest, ConfigurationAndEepromRegionsStoreNothing) {
    EXPECT_TRUE(
        Parse({Upper0030, Byte5AAt10, Upper00F0, Data4At10, Upper0000, ByteA5At10, EndOfFile}));
    EXPECT_EQ(image[0x10], 0xA5);
    // A stray byte at 0x10 would be hidden by the later A5, but the four bytes of Data4At10 would
    // also show at 0x11 to 0x13 and raise this count.
    EXPECT_EQ(ProgrammedBytes(), 1);
}

TEST_F(HexReaderTest, UpperAddressSelectsTheImageHalf) {
    // The first data record comes before any address record and so uses upper address 0.
    EXPECT_TRUE(Parse({Byte5AAt10, Upper0001, ByteA5At10}));
    EXPECT_EQ(image[0x000010], 0x5A);
    EXPECT_EQ(image[0x010010], 0xA5);
    // The address is that of the last record's start, 0x0001 shifted left by 16 plus 0x0010; it
    // does not move on past the stored byte.
    EXPECT_EQ(reader.LoadAddress, 0x010010u);
    EXPECT_EQ(ProgrammedBytes(), 2);
}

// The end-of-file record has offset 0x0000, which replaces 0x0011, while the upper half stays at
// 0x0001.
TEST_F(HexReaderTest, LoadAddressTakesTheOffsetOfEveryRecordType) {
    EXPECT_TRUE(Parse({Upper0001, Byte5AAt11, EndOfFile}));
    EXPECT_EQ(reader.LoadAddress, 0x010000u);
}

// 0x1FFF8 plus 8 bytes ends exactly at 0x20000, the furthest a record may reach.
TEST_F(HexReaderTest, LastBytesOfTheImageCanBeFilled) {
    EXPECT_TRUE(Parse({Upper0001, ":08FFF8000102030405060708DD"}));
    EXPECT_EQ(image[0x1FFF8], 0x01);
    EXPECT_EQ(image[0x1FFFF], 0x08);
}

// Without the reset, the region left behind by Upper0030 would still hold and the byte would not
// be stored.
TEST_F(HexReaderTest, ParseHexLinesStartsFromFreshState) {
    ASSERT_TRUE(reader.ParseHexRecord(Upper0030));
    ASSERT_EQ(reader.region, HexReader::Region::Configuration);
    EXPECT_TRUE(Parse({Byte5AAt10}));
    EXPECT_EQ(image[0x10], 0x5A);
}

TEST_F(HexReaderTest, LoadProgramImageClearsBeforeParsing) {
    // The fixture has already blanked the buffer, so it is dirtied again; if LoadProgramImage did
    // not clear it, the zeros would count as programmed bytes.
    std::fill(image.begin(), image.end(), 0x00);
    const char* const lines[] = {Byte5AAt10};
    ASSERT_TRUE(LoadProgramImage(image.data(), lines, 1));
    EXPECT_EQ(image[0x10], 0x5A);
    EXPECT_EQ(ProgrammedBytes(), 1);
}
