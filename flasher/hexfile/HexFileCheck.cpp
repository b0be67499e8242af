/*
 * Checks a hex file without flashing it and reports how far it parsed and what it would load. The
 * file's text is split into lines, each line goes in order through one HexReader, and the accepted
 * records are counted and their program memory addresses gathered as ranges. Those ranges are then
 * merged, which gives the byte total and the gaps. A read failure or a rejected line ends up in
 * the report rather than in an exception, and errorText turns it into a message.
 */
#include "HexFileCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FirmwareImage.h"
#include "HexLines.h"

namespace {

constexpr int DataRecord = 0x00;
constexpr int EndOfFileRecord = 0x01;
constexpr int ExtendedLinearAddressRecord = 0x04;

// Ranges are half-open, so touching ones join: 0x100-0x110 and 0x110-0x120 become 0x100-0x120.
// Sorting first means that only the last output range can meet the next one.
std::vector<HexFileReport::Range> merged(std::vector<HexFileReport::Range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HexFileReport::Range> out;
    for (const auto& range : ranges) {
        if (!out.empty() && range.first <= out.back().end) {
            // The maximum matters when a range lies inside the previous one, whose end must not
            // shrink.
            out.back().end = std::max(out.back().end, range.end);
        } else {
            out.push_back(range);
        }
    }
    return out;
}

}  // namespace

// An empty result means no error. Line numbers start at 1, so 0 marks a report without a rejected
// line.
std::string HexFileReport::errorText() const {
    if (!readError.empty()) {
        return path + ": " + readError;
    }
    if (errorLine != 0) {
        return path + ":" + std::to_string(errorLine) + ": " + errorReason;
    }
    return {};
}

HexFileReport checkHexLines(std::vector<std::string> lines) {
    HexFileReport report;
    report.lines = std::move(lines);
    // Scratch memory for the reader, dropped on return; only the report survives.
    std::vector<std::uint8_t> image(ProgramImageSize);
    HexReader reader(image.data());
    std::vector<HexFileReport::Range> ranges;
    if (report.lines.empty()) {
        report.errorLine = 1;
        report.errorReason = "empty file";
        return report;
    }
    for (std::size_t i = 0; i < report.lines.size(); ++i) {
        const std::string& line = report.lines[i];
        if (!reader.ParseHexRecord(line)) {
            report.errorLine = static_cast<int>(i + 1);
            report.errorReason = reader.RejectReason;
            // Leaves the loop only, so the ranges, bytes and gaps of the records before the bad
            // line are still reported.
            break;
        }
        // An accepted record has well-formed count and type fields.
        const int count = HexToInt(line.substr(1, 2));
        const int type = HexToInt(line.substr(7, 2));
        ++report.records;
        if (type == DataRecord) {
            ++report.dataRecords;
            // An empty range would otherwise show up as a program range of its own and split a gap
            // in two.
            if (count == 0) {
                continue;
            }
            if (reader.region == HexReader::Region::ProgramMemory) {
                ranges.push_back({reader.LoadAddress, reader.LoadAddress + std::uint32_t(count)});
            } else {
                report.otherRegionBytes += count;
            }
        } else if (type == EndOfFileRecord) {
            ++report.endOfFileRecords;
        } else if (type == ExtendedLinearAddressRecord) {
            ++report.addressRecords;
        }
    }
    report.programRanges = merged(std::move(ranges));
    for (std::size_t i = 0; i < report.programRanges.size(); ++i) {
        // Counted after merging, so an address written twice counts once.
        report.programBytes += report.programRanges[i].size();
        if (i > 0) {
            report.gaps.push_back({report.programRanges[i - 1].end, report.programRanges[i].first});
        }
    }
    return report;
}

HexFileReport checkHexFile(const std::string& path) {
    // The name is UTF-8: on Windows a narrow path would go through the ANSI code page and lose
    // every letter it lacks, so the file is opened by its wide name there.
    const std::filesystem::path fileName(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    // The error code overload does not throw; a missing path counts as no directory and fails at
    // the open below.
    std::error_code ignored;
    if (std::filesystem::is_directory(fileName, ignored)) {
        HexFileReport report;
        report.path = path;
        report.readError = "is a directory, not a file";
        return report;
    }
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        HexFileReport report;
        report.path = path;
        report.readError = std::string("cannot read the file (") + std::strerror(errno) + ")";
        return report;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        HexFileReport report;
        report.path = path;
        report.readError = "cannot read the file";
        return report;
    }
    HexFileReport report = checkHexLines(SplitHexLines(text));
    report.path = path;
    return report;
}
