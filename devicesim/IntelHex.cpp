/*
 * Converts between Intel HEX text and a flash image in memory. parse() checks each line through
 * decodeRecord() and stores its data at the base address plus the record's offset; format() does
 * the reverse and leaves out rows that are all 0xFF. Bytes without a record keep what the caller
 * had in the image, so a round trip needs one filled with 0xFF beforehand. readFile() and
 * writeFile() add the file access and put the path in front of errors.
 */
#include "IntelHex.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace intelhex {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool decodeRecord(std::string_view line, std::vector<std::uint8_t>& record) {
    // The shortest record is a colon and five bytes, 11 characters. The even count of digits keeps
    // line[i + 1] within the line.
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) {
        return false;
    }
    record.clear();
    for (std::size_t i = 1; i < line.size(); i += 2) {
        const int hi = hexDigit(line[i]);
        const int lo = hexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        record.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    // The count byte covers the data alone; two address bytes, type, checksum and the count itself
    // make the other 5. With 16 data bytes the record has 21.
    if (record.size() != std::size_t{record[0]} + 5) {
        return false;
    }
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    // The checksum brings the sum to 0 modulo 256: 00 00 00 01 FF adds up to 0x100.
    return sum == 0;
}

void appendRecord(std::string& out, std::uint8_t type, std::uint16_t address,
                  std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> record{static_cast<std::uint8_t>(data.size()),
                                     static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address & 0xFF), type};
    record.insert(record.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    record.push_back(static_cast<std::uint8_t>(-sum));
    out += ':';
    char digits[3];
    for (std::uint8_t b : record) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        out += digits;
    }
    out += '\n';
}

}  // namespace

bool parse(std::string_view text, std::span<std::uint8_t> image, std::string& error) {
    std::uint32_t base = 0;
    std::vector<std::uint8_t> record;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline is taken whole, which leaves the text empty and ends the
        // loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        ++lineNumber;
        // Files with CRLF line ends leave a '\r' here, which would fail as a digit.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (!decodeRecord(line, record)) {
            error = where + "malformed record";
            return false;
        }
        const std::uint8_t count = record[0];
        const std::uint32_t offset = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
        const std::uint8_t* data = record.data() + 4;
        switch (record[3]) {
            case 0x00:
                for (std::uint32_t i = 0; i < count; ++i) {
                    // In 32 bits, base 0xFFFF0000 with offset 0xFFFF and i = 1 would wrap to
                    // address 0 and pass the range test.
                    const std::uint64_t address = std::uint64_t{base} + offset + i;
                    if (address >= image.size()) {
                        // Bytes stored before the error stay in the image, so after a failure its
                        // contents are a mixture.
                        error = where + "address beyond the flash";
                        return false;
                    }
                    image[address] = data[i];
                }
                break;
            case 0x01:
                // Text after the end record is ignored; text that stops without one is accepted as
                // well.
                return true;
            case 0x02:
            case 0x04:
                if (count != 2) {
                    error = where + "malformed address record";
                    return false;
                }
                base = static_cast<std::uint32_t>(data[0] << 8 | data[1]);
                // Type 0x02 holds a segment and type 0x04 the upper 16 address bits: 0x1000 in the
                // first and 0x0001 in the second both give 0x10000.
                base <<= record[3] == 0x02 ? 4 : 16;
                break;
            case 0x03:
            // Start address records say where to run, not what to store.
            case 0x05:
                break;
            default:
                error = where + "unknown record type";
                return false;
        }
    }
    return true;
}

std::string format(std::span<const std::uint8_t> image) {
    std::string out;
    // Readers begin with base 0, so no address record is needed until a row at 0x10000 or above
    // has data.
    std::uint32_t upper = 0;
    // Rows start at multiples of 16, so no record crosses a 64 KiB border.
    for (std::size_t row = 0; row < image.size(); row += 16) {
        const auto data = image.subspan(row, std::min<std::size_t>(16, image.size() - row));
        bool blank = true;
        for (std::uint8_t b : data) {
            blank = blank && b == 0xFF;
        }
        if (blank) {
            continue;
        }
        const std::uint32_t rowUpper = static_cast<std::uint32_t>(row >> 16);
        if (rowUpper != upper) {
            upper = rowUpper;
            const std::uint8_t ext[2] = {static_cast<std::uint8_t>(upper >> 8),
                                         static_cast<std::uint8_t>(upper & 0xFF)};
            appendRecord(out, 0x04, 0, ext);
        }
        appendRecord(out, 0x00, static_cast<std::uint16_t>(row & 0xFFFF), data);
    }
    appendRecord(out, 0x01, 0, {});
    return out;
}

bool readFile(const std::string& path, std::span<std::uint8_t> image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!parse(text.str(), image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, std::span<const std::uint8_t> image, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << format(image);
    // Flushing brings out a failed write, such as on a full disk, before the stream is tested. A
    // failed open shows in the same test.
    out.flush();
    if (!out) {
        error = path + ": cannot write";
        return false;
    }
    return true;
}

}  // namespace intelhex
