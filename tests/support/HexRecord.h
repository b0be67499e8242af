/*
 * Joins length, address, type, data and checksum as uppercase hex without a line ending; the
 * length byte limits data to 255 bytes.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One Intel HEX record with its checksum, for the HEX files the tests write.
inline std::string record(std::uint16_t address, int type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes{std::uint8_t(data.size()), std::uint8_t(address >> 8),
                                    std::uint8_t(address), std::uint8_t(type)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string text = ":";
    char digits[3];
    for (std::uint8_t b : bytes) {
        sum += b;
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    // Brings the byte sum to a multiple of 256: a sum of 1 gives FF, and the outer modulo turns
    // 256 into 00.
    std::snprintf(digits, sizeof digits, "%02X", (256 - sum % 256) % 256);
    return text + digits;
}
