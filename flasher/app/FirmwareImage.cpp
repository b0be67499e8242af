/*
 * Turns Intel HEX lines into a program-memory image. LoadProgramImage clears the image and passes
 * the lines through ParseHexLines to ParseHexRecord, which checks one record and then acts on it.
 * LoadAddress and region carry over from record to record, so the lines must come in file order.
 * The first rejected record ends the load and leaves its reason in RejectReason.
 */
#include "FirmwareImage.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace {

constexpr int DataRecord = 0x00;
constexpr int EndOfFileRecord = 0x01;
constexpr int ExtendedLinearAddressRecord = 0x04;

constexpr int ConfigurationUpperAddress = 0x0030;
constexpr int DataEepromUpperAddress = 0x00F0;

// Characters `first` (counted from 1) to first+length-1 of the line; a field that runs past
// the end keeps the characters that exist, so a cut line reads as a short or empty field.
int HexField(std::string_view line, std::size_t first, std::size_t length) {
    // substr throws when it starts beyond the end, so a missing field is answered here.
    if (first > line.size()) {
        return -1;
    }
    return HexToInt(line.substr(first - 1, length));
}

}  // namespace

int HexToInt(std::string_view text) {
    if (text.empty()) {
        return -1;
    }
    long long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        value = value * 16 + digit;
        // Tested after every digit, so value is at most INT_MAX before the next multiplication and
        // a long text cannot overflow it.
        if (value > INT_MAX) {
            return -1;
        }
    }
    return static_cast<int>(value);
}

void HexReader::ClearProgramImage() {
    // The caller's buffer must hold ProgramImageSize bytes. Addresses that no record covers keep
    // 0xFF.
    std::fill_n(ProgramImage, ProgramImageSize, 0xFF);
}

bool HexReader::ParseHexLines(const char* const* lines, int count) {
    // Forgets the upper address and region left by an earlier parse.
    LoadAddress = 0;
    region = Region::ProgramMemory;
    for (int i = 0; i < count; ++i) {
        // A null entry is treated as an empty line and so rejected.
        if (!ParseHexRecord(lines[i] ? std::string_view(lines[i]) : std::string_view())) {
            return false;
        }
    }
    return true;
}

bool HexReader::ParseHexRecord(std::string_view line) {
    const int count = HexField(line, 2, 2);
    if (count < 0) {
        return reject(line.empty() ? "empty line"
                                   : "byte count (characters 2-3) is not upper-case hexadecimal");
    }
    const int offset = HexField(line, 4, 4);
    if (offset < 0) {
        return reject("address (characters 4-7) is not upper-case hexadecimal");
    }
    const int type = HexField(line, 8, 2);
    if (type < 0) {
        return reject("record type (characters 8-9) is not upper-case hexadecimal");
    }
    // The count comes from two hex digits, at most 255, so the data fits.
    std::uint8_t data[256];
    int sum = count + (offset >> 8) + (offset & 0xFF) + type;
    for (int i = 0; i < count; ++i) {
        const int byte = HexField(line, 10 + 2 * i, 2);
        if (byte < 0) {
            return reject("data byte missing or not upper-case hexadecimal");
        }
        data[i] = static_cast<std::uint8_t>(byte);
        sum += byte;
    }
    // Brings the sum of all bytes to a multiple of 256. For :0300300002337A1E the bytes before the
    // checksum add up to 226, so 30 (1E) is expected. The outer remainder turns 256 into 0.
    const int expected = (256 - sum % 256) % 256;
    if (HexField(line, 10 + 2 * count, 2) != expected) {
        return reject("checksum missing or wrong");
    }

    // Only the low half is replaced; the upper half stays from the last extended address record.
    // After upper address 0001, offset 0200 gives 0x10200.
    LoadAddress = (LoadAddress & 0xFFFF0000u) + static_cast<std::uint32_t>(offset);

    switch (type) {
        case DataRecord:
            if (region != Region::ProgramMemory || count == 0) {
                // Configuration and data EEPROM records have passed the checksum but are not
                // stored in the image.
                return true;
            }
            // Rejected rather than cut short: a firmware with dropped bytes must never be flashed.
            if (LoadAddress >= ProgramImageSize ||
                static_cast<std::uint32_t>(count) > ProgramImageSize - LoadAddress) {
                // The room left is found by subtraction once the address is known to be inside, so
                // nothing wraps: 16 bytes at 0x1FFF8 find room for 8 and are refused.
                return reject("data at or above address 0x20000");
            }
            std::memcpy(ProgramImage + LoadAddress, data, static_cast<std::size_t>(count));
            return true;
        case EndOfFileRecord:
            return true;
        case ExtendedLinearAddressRecord: {
            const int value = HexField(line, 10, 4);
            if (value < 0) {
                return reject("extended linear address is not upper-case hexadecimal");
            }
            if (value == ConfigurationUpperAddress) {
                region = Region::Configuration;
            } else if (value == DataEepromUpperAddress) {
                region = Region::DataEeprom;
            } else {
                // Other upper addresses count as program memory, so data under 0002 is rejected by
                // the range check instead of being skipped.
                region = Region::ProgramMemory;
            }
            LoadAddress = static_cast<std::uint32_t>(value) << 16;
            return true;
        }
        default:
            return reject("record type other than 00, 01 and 04");
    }
}

bool LoadProgramImage(std::uint8_t* programImage, const char* const* lines, int count) {
    HexReader reader(programImage);
    // Must come before parsing, which writes only the bytes the records name. After a false result
    // the image may be partly filled.
    reader.ClearProgramImage();
    return reader.ParseHexLines(lines, count);
}
