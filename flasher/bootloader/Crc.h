#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR) and the 8-bit CRC with
// polynomial 0x03 (init 0, MSB first) of the device link. Accumulators belong to the caller.

// Built at compile time; indexed exactly like the plain arrays they replace.
extern const std::array<std::uint16_t, 256> crc16Table;
extern const std::array<std::uint8_t, 256> crc8Table;

std::uint16_t& crc16Init(std::uint16_t& accumulator);
void crc16Set(std::uint16_t& accumulator, std::uint16_t value);
void crc16Update(std::uint16_t& accumulator, std::uint8_t byte);
std::uint16_t crc16Get(const std::uint16_t& accumulator);

std::uint8_t& crc8Init(std::uint8_t& accumulator);
void crc8Set(std::uint8_t& accumulator, std::uint8_t value);
void crc8Update(std::uint8_t& accumulator, std::uint8_t byte);
// Resets the accumulator, feeds data[0 .. count-1] and returns the result.
std::uint8_t crc8Compute(std::uint8_t& accumulator, const std::uint8_t* data, std::size_t count);
// True when the CRC-8 of data[0 .. position-1] equals data[position].
bool crc8Check(std::uint8_t& accumulator, const std::uint8_t* data, std::size_t position);
