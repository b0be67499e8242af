#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Intel HEX as the device's flash dumps use it. Shared with the test support library.
namespace intelhex {

// Parses records of types 00 (data), 01 (end), 02 and 04 (address extensions); 03 and 05
// are accepted and ignored. Data lands in `image` at its address; a byte beyond the image,
// a bad checksum or a malformed line fails with a message naming the line.
bool parse(std::string_view text, std::span<std::uint8_t> image, std::string& error);

// Upper-case dump: a type-04 record whenever the upper 16 address bits change (none for
// the first 64 KiB), 16-byte data records for each aligned row holding a byte other than
// 0xFF, then the end record. Lines end with "\n".
std::string format(std::span<const std::uint8_t> image);

// Reads a file into `image`; false with a message when the file cannot be read or parsed.
bool readFile(const std::string& path, std::span<std::uint8_t> image, std::string& error);
bool writeFile(const std::string& path, std::span<const std::uint8_t> image, std::string& error);

}  // namespace intelhex
