#pragma once

#include <cstdint>
#include <span>

// The device's own checksum routines, computed bit by bit so that they cross-check the
// flasher's table-driven ones.
namespace sim {

// CRC-16/XMODEM: polynomial 0x1021, initial 0, MSB first, no final XOR.
std::uint16_t crc16(std::span<const std::uint8_t> data);

// 8-bit CRC of device commands: polynomial 0x03, initial 0, MSB first, no final XOR.
std::uint8_t crc8(std::span<const std::uint8_t> data);

}  // namespace sim
