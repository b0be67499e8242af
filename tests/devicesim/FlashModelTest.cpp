// The flash model: page erase, programming that only clears bits, the protected boot block.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FlashModel.h"

namespace {

// A multiple of 64, so the boot block begins exactly on a page edge.
constexpr std::uint32_t BootStart = 0xF800;

std::vector<std::uint8_t> filled(std::uint8_t value) {
    return std::vector<std::uint8_t>(sim::FlashModel::size, value);
}

TEST(FlashModel, WriteClearsBitsOnlyAndEraseRestoresWholePages) {
    sim::FlashModel flash(BootStart);
    flash.loadApplication(filled(0x3C));
    const std::vector<std::uint8_t> data{0xA5, 0xFF, 0x00};
    flash.write(0x100, data);
    EXPECT_EQ(flash.bytes()[0x100], 0x24);  // 0x3C & 0xA5
    EXPECT_EQ(flash.bytes()[0x101], 0x3C);
    EXPECT_EQ(flash.bytes()[0x102], 0x00);

    // A range that starts and ends inside pages takes both pages whole.
    flash.erase(0x0FF, 0x141);
    // Pages are 64 bytes: the start 0x0FF rounds down to 0x0C0 and the end 0x141 rounds up to
    // 0x180. 0x0BF and 0x180 are the nearest bytes outside and must keep their old value.
    EXPECT_EQ(flash.bytes()[0x0BF], 0x3C);
    for (std::uint32_t a = 0x0C0; a < 0x180; ++a) {
        ASSERT_EQ(flash.bytes()[a], 0xFF) << std::hex << a;
    }
    EXPECT_EQ(flash.bytes()[0x180], 0x3C);

    // The same data now lands unchanged, since 0xFF & 0xA5 is 0xA5; before the erase the 0x3C
    // beneath it gave 0x24.
    flash.write(0x100, data);
    EXPECT_EQ(flash.bytes()[0x100], 0xA5);
}

TEST(FlashModel, BootBlockSurvivesEraseAndWrite) {
    sim::FlashModel flash(BootStart);
    flash.fillBootPattern();
    flash.loadApplication(filled(0x00));
    flash.erase(BootStart - 64, BootStart + 1024);
    // Like the erase, the write straddles the boundary. Of its eight bytes only those for 0xF7FE
    // and 0xF7FF take effect, and the loop below checks the boot side.
    flash.write(BootStart - 2, std::vector<std::uint8_t>(8, 0x00));

    EXPECT_EQ(flash.bytes()[BootStart - 65], 0x00);
    EXPECT_EQ(flash.bytes()[BootStart - 64], 0xFF);
    EXPECT_EQ(flash.bytes()[BootStart - 3], 0xFF);
    EXPECT_EQ(flash.bytes()[BootStart - 1], 0x00);
    for (std::uint32_t a = BootStart; a < 0x10000; ++a) {
        ASSERT_EQ(flash.bytes()[a], sim::FlashModel::bootPatternByte(a)) << std::hex << a;
    }
}

TEST(FlashModel, RangesReachingOutsideTheFlashAreClipped) {
    sim::FlashModel flash(0x20000);
    flash.loadApplication(filled(0x00));
    // The negative start is cut to 0, which leaves exactly the first page to erase.
    flash.erase(-1024, 64);
    EXPECT_EQ(flash.bytes()[0], 0xFF);
    EXPECT_EQ(flash.bytes()[64], 0x00);
    // Two of the eight bytes fit. The unchanged size shows that the rest did not make the memory
    // grow.
    flash.write(sim::FlashModel::size - 2, std::vector<std::uint8_t>(8, 0x00));
    EXPECT_EQ(flash.bytes().size(), sim::FlashModel::size);
}

TEST(FlashModel, LoadsKeepApplicationAndBootBlockApart) {
    sim::FlashModel flash(BootStart);
    // Both images span the whole flash, so each load has to pick out its own side of BootStart.
    flash.loadBootBlock(filled(0x11));
    flash.loadApplication(filled(0x22));
    EXPECT_EQ(flash.bytes()[BootStart - 1], 0x22);
    EXPECT_EQ(flash.bytes()[BootStart], 0x11);
    EXPECT_EQ(flash.bytes()[sim::FlashModel::size - 1], 0x11);
}

}  // namespace
