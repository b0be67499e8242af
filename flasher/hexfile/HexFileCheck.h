#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An Intel HEX file read with the flasher's own rules, as a report: what it holds and the first
// line the flasher would refuse.
struct HexFileReport {
    struct Range {
        std::uint32_t first = 0;  // first byte address
        std::uint32_t end = 0;    // one past the last

        std::uint32_t size() const { return end - first; }
        bool operator==(const Range&) const = default;
    };

    std::string path;
    // Empty when the file could be read; otherwise why not.
    std::string readError;
    std::vector<std::string> lines;

    int records = 0;  // accepted records
    int dataRecords = 0;
    int endOfFileRecords = 0;
    int addressRecords = 0;
    // Program memory, merged where records touch or overlap, in address order; the gaps lie
    // between them. Bytes outside program memory are read and checked but never written.
    std::vector<Range> programRanges;
    std::vector<Range> gaps;
    std::uint32_t programBytes = 0;
    int otherRegionBytes = 0;

    // 1-based line of the first refused record and the reader's reason; 0 when all are good.
    int errorLine = 0;
    std::string errorReason;

    bool accepted() const { return readError.empty() && errorLine == 0; }
    // "FILE:LINE: reason", or "FILE: reason" when it could not be read; empty when accepted.
    std::string errorText() const;
};

// Reads and checks the HEX file at `path` (UTF-8).
HexFileReport checkHexFile(const std::string& path);

// The report for lines already read (the whole of it but the file's name).
HexFileReport checkHexLines(std::vector<std::string> lines);
