/*
 * Checks the CRC-16 and CRC-8 routines of Crc.h against slow bitwise calculations and against
 * fixed values. The same sample inputs run through both sides, so a wrong table entry shows up as
 * a mismatch, while the fixed values catch a mistake that both sides might share. The accumulator
 * belongs to the caller, who initialises it, updates it byte by byte and then reads it. Several
 * tests fill it with a nonzero value first, so that a missing reset changes the result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "Crc.h"

namespace {

// Bit-by-bit definitions, independent of the tables under test.
std::uint16_t bitwiseCrc16(const std::vector<std::uint8_t>& data) {
    // Each byte enters at the top of the register and bits leave on the left. For the single byte
    // 0x01, seven shifts turn 0x0100 into 0x8000; the eighth drops the top bit and XORs in 0x1021,
    // which is also table entry 1.
    unsigned crc = 0;
    for (std::uint8_t byte : data) {
        crc ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000U) ? ((crc << 1) ^ 0x1021U) & 0xFFFFU : (crc << 1) & 0xFFFFU;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

std::uint8_t bitwiseCrc8(const std::vector<std::uint8_t>& data) {
    unsigned crc = 0;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80U) ? ((crc << 1) ^ 0x03U) & 0xFFU : (crc << 1) & 0xFFU;
        }
    }
    return static_cast<std::uint8_t>(crc);
}

std::uint16_t tableCrc16(const std::vector<std::uint8_t>& data) {
    // This start value disappears only if crc16Init clears it; the empty sample must then give 0.
    std::uint16_t accumulator = 0xBEEF;
    crc16Init(accumulator);
    for (std::uint8_t byte : data) {
        crc16Update(accumulator, byte);
    }
    return crc16Get(accumulator);
}

// Every byte value in a few positions, so every table entry is exercised.
std::vector<std::vector<std::uint8_t>> sampleInputs() {
    // Starts with one empty input, so the zero-length result is compared as well.
    std::vector<std::vector<std::uint8_t>> inputs{{}};
    for (unsigned b = 0; b < 256; ++b) {
        inputs.push_back({static_cast<std::uint8_t>(b)});
        inputs.push_back({0x5A, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(~b)});
    }
    return inputs;
}

TEST(Crc16, CheckValueAndTableEntries) {
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(tableCrc16({check.begin(), check.end()}), 0x31C3);
    EXPECT_EQ(crc16Table[0], 0x0000);
    EXPECT_EQ(crc16Table[1], 0x1021);
    EXPECT_EQ(crc16Table[255], 0x1EF0);
}

TEST(Crc16, TableMatchesBitwiseDefinition) {
    for (const auto& input : sampleInputs()) {
        EXPECT_EQ(tableCrc16(input), bitwiseCrc16(input)) << "input length " << input.size();
    }
}

TEST(Crc16, SetResumesARunningChecksum) {
    const std::vector<std::uint8_t> data{0x04, 0x00, 0x0E, 0x00, 0x00, 0x38, 0xFF, 0x0F};
    std::uint16_t first = 0;
    std::uint16_t& same = crc16Init(first);
    EXPECT_EQ(&same, &first);
    for (std::size_t i = 0; i < 3; ++i) {
        crc16Update(first, data[i]);
    }

    // A second accumulator takes over after three bytes, which works only if the value read out is
    // the whole running state.
    std::uint16_t resumed = 0;
    crc16Set(resumed, crc16Get(first));
    for (std::size_t i = 3; i < data.size(); ++i) {
        crc16Update(resumed, data[i]);
    }
    EXPECT_EQ(crc16Get(resumed), bitwiseCrc16(data));
}

TEST(Crc8, TableEntriesAndBitwiseDefinition) {
    EXPECT_EQ(crc8Table[0], 0x00);
    EXPECT_EQ(crc8Table[1], 0x03);
    EXPECT_EQ(crc8Table[2], 0x06);
    // With a zero start the CRC is linear, so entry 3 is entry 1 XOR entry 2: 0x03 ^ 0x06 = 0x05.
    EXPECT_EQ(crc8Table[3], 0x05);
    for (const auto& input : sampleInputs()) {
        std::uint8_t accumulator = 0;
        EXPECT_EQ(crc8Compute(accumulator, input.data(), input.size()), bitwiseCrc8(input));
        EXPECT_EQ(accumulator, bitwiseCrc8(input)) << "the result stays in the accumulator";
    }
}

TEST(Crc8, SetResumesARunningChecksum) {
    const std::vector<std::uint8_t> data{0xA0, 0x05, 0x11, 0x22};
    std::uint8_t first = 0x77;
    std::uint8_t& same = crc8Init(first);
    EXPECT_EQ(&same, &first);
    EXPECT_EQ(first, 0);
    crc8Update(first, data[0]);

    std::uint8_t resumed = 0;
    crc8Set(resumed, first);
    for (std::size_t i = 1; i < data.size(); ++i) {
        crc8Update(resumed, data[i]);
    }
    EXPECT_EQ(resumed, bitwiseCrc8(data));
}

TEST(Crc8, ComputeStartsFromZeroWhateverTheAccumulatorHeld) {
    const std::uint8_t probe[] = {0x81, 0x03};
    std::uint8_t accumulator = 0xA5;
    // 0x81 leaves 0x80; XOR with 0x03 gives 0x83, whose table entry is 0x86. The second call finds
    // that 0x86 in the accumulator and must still give the same result.
    EXPECT_EQ(crc8Compute(accumulator, probe, 2), 0x86);
    EXPECT_EQ(crc8Compute(accumulator, probe, 2), 0x86);
}

TEST(Crc8, CheckComparesWithTheByteAtPosition) {
    struct Case {
        std::vector<std::uint8_t> data;
        // Both the number of bytes summed and the index of the CRC they are compared with.
        std::size_t position;
        bool good;
    };
    const Case cases[] = {
        {{0x81, 0x03, 0x86}, 2, true},
        {{0x93, 0x03, 0xDC}, 2, true},
        {{0x93, 0x03, 0xDD}, 2, false},
        {{0x92, 0x03, 0xDC}, 2, false},
        {{0x00}, 0, true},  // empty data: CRC 0
        {{0x01}, 0, false},
    };
    for (const auto& c : cases) {
        std::uint8_t accumulator = 0x55;
        EXPECT_EQ(crc8Check(accumulator, c.data.data(), c.position), c.good)
            << "first byte " << int(c.data[0]) << ", position " << c.position;
    }
}

}  // namespace
