/*
 * Computes the link's two checksums with one table lookup per byte: CRC-16 for bootloader frames,
 * CRC-8 for device commands. The running state is kept in the caller's accumulator, so CRC-16
 * users call crc16Init, feed the bytes in order, then read the result; crc8Compute does its own
 * reset.
 */
#include "Crc.h"

namespace {

constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        unsigned value = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x8000U) ? (value << 1) ^ 0x1021U : value << 1;
        }
        // Bits shifted past 15 stay in value without affecting the test; the cast drops them.
        // Entry 1 goes 0x0100, seven shifts to 0x8000, then 0x11021, stored as 0x1021.
        table[i] = static_cast<std::uint16_t>(value);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> makeCrc8Table() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        unsigned value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x80U) ? (value << 1) ^ 0x03U : value << 1;
        }
        table[i] = static_cast<std::uint8_t>(value);
    }
    return table;
}

}  // namespace

constinit const std::array<std::uint16_t, 256> crc16Table = makeCrc16Table();
constinit const std::array<std::uint8_t, 256> crc8Table = makeCrc8Table();

std::uint16_t& crc16Init(std::uint16_t& accumulator) {
    accumulator = 0;
    return accumulator;
}

void crc16Set(std::uint16_t& accumulator, std::uint16_t value) {
    accumulator = value;
}

void crc16Update(std::uint16_t& accumulator, std::uint8_t byte) {
    // The accumulator's high byte and the new byte pick the entry; the low byte moves up, and the
    // cast cuts the int result to 16 bits.
    accumulator = static_cast<std::uint16_t>(crc16Table[((accumulator >> 8) ^ byte) & 0xFFU] ^
                                             (accumulator << 8));
}

std::uint16_t crc16Get(const std::uint16_t& accumulator) {
    return accumulator;
}

std::uint8_t& crc8Init(std::uint8_t& accumulator) {
    accumulator = 0;
    return accumulator;
}

void crc8Set(std::uint8_t& accumulator, std::uint8_t value) {
    accumulator = value;
}

void crc8Update(std::uint8_t& accumulator, std::uint8_t byte) {
    // With only 8 bits of state nothing is left to shift in, so the entry is the whole new value.
    accumulator = crc8Table[accumulator ^ byte];
}

std::uint8_t crc8Compute(std::uint8_t& accumulator, const std::uint8_t* data, std::size_t count) {
    crc8Init(accumulator);
    for (std::size_t i = 0; i < count; ++i) {
        crc8Update(accumulator, data[i]);
    }
    return accumulator;
}

// Reads position + 1 bytes: a 3-byte answer passes 2, so bytes 0 and 1 are summed and compared
// with byte 2.
bool crc8Check(std::uint8_t& accumulator, const std::uint8_t* data, std::size_t position) {
    return crc8Compute(accumulator, data, position) == data[position];
}
