#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Intel HEX files for tests that preload or inspect the simulated device's flash.

// The 128 KiB flash image a HEX file describes (0xFF where it has no data); empty when the
// file cannot be read or parsed.
std::vector<std::uint8_t> readHexImage(const std::string& path);

// Writes `image` (any size up to 128 KiB) as a HEX dump, skipping blank rows; false on failure.
bool writeHexImage(const std::string& path, const std::vector<std::uint8_t>& image);
