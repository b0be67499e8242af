/*
 * Writes events as lines of text and reads them back, so the writing and the parsing side must
 * agree on the order of the fields. The rx, tx and state calls all end in line, which drops the
 * event while no file is open. Read lines become TranscriptLine values, which can then be tallied
 * into a WireSummary.
 */
#include "Transcript.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace sim {

std::string hex2(std::uint8_t byte) {
    // Two digits and the terminating null.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

Transcript::~Transcript() {
    if (file_) {
        std::fclose(file_);
    }
}

bool Transcript::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void Transcript::rx(Micros at, std::size_t bytes, int baud, const std::string& kind) {
    line(at, "rx", bytes, baud, kind);
}

void Transcript::tx(Micros at, std::size_t bytes, int baud, const std::string& kind) {
    line(at, "tx", bytes, baud, kind);
}

void Transcript::state(Micros at, int baud, const std::string& kind) {
    line(at, "--", 0, baud, kind);
}

std::string Transcript::junkKind(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t shown = 64;
    std::string kind = "junk";
    for (std::size_t i = 0; i < bytes.size() && i < shown; ++i) {
        kind += ' ';
        kind += hex2(bytes[i]);
    }
    if (bytes.size() > shown) {
        kind += " ...";
    }
    return kind;
}

void Transcript::line(Micros at, const char* dir, std::size_t bytes, int baud,
                      const std::string& kind) {
    if (!file_) {
        return;
    }
    // The time is cut to whole milliseconds: 1999 microseconds is written as 1.
    std::fprintf(file_, "%lld %s %zu %d %s\n", static_cast<long long>(at / 1000), dir, bytes, baud,
                 kind.c_str());
    std::fflush(file_);
}

std::string TranscriptLine::what() const {
    return args.empty() ? kind : kind + " " + args;
}

// Leaves out ms, so events that differ only in their time give equal text.
std::string TranscriptLine::event() const {
    return dir + " " + std::to_string(bytes) + " " + std::to_string(baud) + " " + what();
}

std::optional<TranscriptLine> parseTranscriptLine(std::string_view text) {
    std::istringstream fields{std::string(text)};
    TranscriptLine line;
    if (!(fields >> line.ms >> line.dir >> line.bytes >> line.baud >> line.kind) ||
        (line.dir != "rx" && line.dir != "tx" && line.dir != "--")) {
        return std::nullopt;
    }
    // Keeps the rest together, inner spaces included. When nothing follows the kind, this read
    // fails and args stays empty; the line still counts as well formed, so the result is not
    // checked.
    std::getline(fields >> std::ws, line.args);
    return line;
}

bool readTranscript(std::istream& in, std::vector<TranscriptLine>& lines, std::string& error) {
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        // Counted before empty lines are skipped, so the number in the error is the line's place
        // in the input.
        ++number;
        if (text.empty()) {
            continue;
        }
        std::optional<TranscriptLine> line = parseTranscriptLine(text);
        if (!line) {
            error = "transcript line " + std::to_string(number) + ": " + text;
            return false;
        }
        // After a failure further down, the lines parsed so far remain in the caller's vector.
        lines.push_back(std::move(*line));
    }
    return true;
}

bool readTranscriptFile(const std::string& path, std::vector<TranscriptLine>& lines,
                        std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    return readTranscript(in, lines, error);
}

WireSummary summarizeTranscript(const std::vector<TranscriptLine>& lines) {
    WireSummary summary;
    for (const TranscriptLine& line : lines) {
        if (line.dir == "rx") {
            // Each comparison adds 0 or 1, so a line raises at most one counter and other kinds
            // leave them all alone.
            summary.deviceCommands += line.kind == "dev";
            summary.syncs += line.kind == "sync";
            summary.infos += line.kind == "info";
            summary.erases += line.kind == "erase";
            summary.writes += line.kind == "write";
        } else if (long rate = 0;
                   line.dir == "--" && line.kind == "baud" &&
                   std::from_chars(line.args.data(), line.args.data() + line.args.size(), rate)
                           .ec == std::errc()) {
            // Reached only when args begins with a number that fits; "baud 9600" adds 9600. A rate
            // that comes back later is added again.
            summary.rates.push_back(rate);
        }
    }
    return summary;
}

}  // namespace sim
