// Intel HEX dumps of the device's flash and the reader for preloaded images.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FlashModel.h"
#include "IntelHex.h"

namespace {

TEST(IntelHexFormat, WritesOnlyRowsWithDataAndExtendsAboveSixtyFourK) {
    std::vector<std::uint8_t> image(sim::FlashModel::size, 0xFF);
    // Rows hold 16 bytes from a multiple of 16, so this byte comes second in row 0x0010. That
    // record's bytes add up to 0x11 in the low byte, and its checksum is the negation, 0xEF.
    image[0x0011] = 0x00;
    image[0x10020] = 0xAB;
    EXPECT_EQ(intelhex::format(image),
              ":10001000FF00FFFFFFFFFFFFFFFFFFFFFFFFFFFFEF\n"
              ":020000040001F9\n"
              ":10002000ABFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF34\n"
              ":00000001FF\n");
}

TEST(IntelHexFormat, RoundTripsThroughTheReader) {
    std::vector<std::uint8_t> image(sim::FlashModel::size, 0xFF);
    // 977 is 61 * 16 + 1, so each value sits one column further along its row than the one before.
    for (std::uint32_t a = 0; a < image.size(); a += 977) {
        image[a] = static_cast<std::uint8_t>(a * 7);
    }
    // Must start out as 0xFF: rows of nothing but 0xFF are not in the text, and the reader leaves
    // them as they are.
    std::vector<std::uint8_t> back(sim::FlashModel::size, 0xFF);
    std::string error;
    ASSERT_TRUE(intelhex::parse(intelhex::format(image), back, error)) << error;
    EXPECT_EQ(back, image);
}

TEST(IntelHexParse, AcceptsSegmentRecordsLowerCaseAndCrLf) {
    std::vector<std::uint8_t> image(sim::FlashModel::size, 0xFF);
    std::string error;
    ASSERT_TRUE(
        intelhex::parse(":020000021000EC\r\n:0100100042ad\r\n\r\n:00000001FF\r\n", image, error))
        << error;
    // The segment 0x1000 counts in units of 16 bytes: 0x1000 * 16 + 0x0010 = 0x10010.
    EXPECT_EQ(image[0x10010], 0x42);
}

struct BadHex {
    const char* name;
    const char* text;
};

class IntelHexRejects : public ::testing::TestWithParam<BadHex> {};

// The first line of each case is a valid record, so the error has to name the second.
// CountMismatch and UnknownType have checksums that add up, which leaves the count and the type as
// the only reasons to refuse them.
TEST_P(IntelHexRejects, WithAMessageNamingTheLine) {
    std::vector<std::uint8_t> image(sim::FlashModel::size, 0xFF);
    std::string error;
    EXPECT_FALSE(intelhex::parse(GetParam().text, image, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexRejects,
    ::testing::Values(BadHex{"BadChecksum", ":0100000000FF\n:0100000000FE\n"},
                      BadHex{"BeyondTheFlash", ":020000040002F8\n:0100000000FF\n"},
                      BadHex{"CountMismatch", ":0100000000FF\n:0300000000FD\n"},
                      BadHex{"NotARecord", ":0100000000FF\nhello\n"},
                      BadHex{"UnknownType", ":0100000000FF\n:00000007F9\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
