/*
 * Computes both checksums by shifting each byte through a register, most significant bit first;
 * empty data gives 0.
 */
#include "Checksums.h"

namespace sim {

std::uint16_t crc16(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : data) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // The top bit is read before the shift drops it. The single byte 0x01 reaches 0x8000
            // after seven shifts, and the eighth gives 0x1021.
            const bool top = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (top) {
                crc ^= 0x1021;
            }
        }
    }
    return crc;
}

std::uint8_t crc8(std::span<const std::uint8_t> data) {
    std::uint8_t crc = 0;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            const bool top = (crc & 0x80) != 0;
            crc = static_cast<std::uint8_t>(crc << 1);
            if (top) {
                crc ^= 0x03;
            }
        }
    }
    return crc;
}

}  // namespace sim
