/*
 * Checks the firmware that is linked into the program, first as text lines and then as the image
 * that LoadProgramImage builds from them. The expected line count, end address, gap and byte count
 * belong to one particular firmware, so they have to change together with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "FirmwareImage.h"

namespace {

constexpr std::uint32_t ProgramEnd = 0x00F7FC;
// The one address below ProgramEnd that no record fills.
constexpr std::uint32_t Gap = 0x00F17F;

}  // namespace

TEST(EmbeddedFirmware, LinesAreCompleteAndFreeOfLineEndings) {
    ASSERT_EQ(FirmwareLineCount, 4025);
    EXPECT_STREQ(FirmwareLines[0], ":020000040000FA");
    EXPECT_STREQ(FirmwareLines[FirmwareLineCount - 1], ":00000001FF");
    for (int i = 0; i < FirmwareLineCount; ++i) {
        const std::string_view line = FirmwareLines[i];
        // Must stop the test here, since front() on an empty view is undefined.
        ASSERT_FALSE(line.empty()) << "line " << i;
        EXPECT_EQ(line.front(), ':') << "line " << i;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "line " << i;
    }
}

TEST(EmbeddedFirmware, LoadsEveryProgramByteAndNothingElse) {
    std::vector<std::uint8_t> image(ProgramImageSize, 0x00);
    ASSERT_TRUE(LoadProgramImage(image.data()));

    // The firmware carries no 0xFF data byte, so blank bytes are exactly the unset ones.
    for (std::uint32_t a = 0; a < ProgramEnd; ++a) {
        if (a != Gap) {
            ASSERT_NE(image[a], 0xFF) << std::hex << "address 0x" << a;
        }
    }
    EXPECT_EQ(image[Gap], 0xFF);
    EXPECT_TRUE(std::all_of(image.begin() + ProgramEnd, image.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    // 0xF7FC is 63484 addresses, less the one at Gap.
    EXPECT_EQ(std::count_if(image.begin(), image.end(), [](std::uint8_t b) { return b != 0xFF; }),
              63483);
}

TEST(EmbeddedFirmware, StartsWithAResetGoto) {
    std::vector<std::uint8_t> image(ProgramImageSize);
    ASSERT_TRUE(LoadProgramImage(image.data()));
    // GOTO 0x000040: word address 0x20 split over the two instruction words.
    const std::uint8_t resetVector[] = {0x20, 0xEF, 0x00, 0xF0, 0x00, 0x00};
    // Words are stored low byte first, so 20 EF is 0xEF20. The comparison also covers the word
    // behind the GOTO, 0x0000.
    EXPECT_EQ(std::memcmp(image.data(), resetVector, sizeof resetVector), 0);
}
