#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Timing.h"

namespace sim {

// What crossed the wire, one line per event: "<ms> <rx|tx|--> <bytes> <baud> <kind> [args]".
// Lines are flushed as they are written, so a reader sees them while the device runs; the
// reader is below.
class Transcript {
public:
    Transcript() = default;
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Without a file every call does nothing.
    bool open(const std::string& path);

    void rx(Micros at, std::size_t bytes, int baud, const std::string& kind);
    void tx(Micros at, std::size_t bytes, int baud, const std::string& kind);
    void state(Micros at, int baud, const std::string& kind);

    // "junk" followed by the bytes in hex; long groups are cut after 64 bytes with "...".
    static std::string junkKind(std::span<const std::uint8_t> bytes);

private:
    void line(Micros at, const char* dir, std::size_t bytes, int baud, const std::string& kind);

    std::FILE* file_ = nullptr;
};

std::string hex2(std::uint8_t byte);

// One line of a transcript, read back.
struct TranscriptLine {
    long long ms = 0;
    std::string dir;  // rx: the device received, tx: it sent, --: an event
    long bytes = 0;   // wire bytes
    long baud = 0;    // rate in force
    std::string kind;
    std::string args;  // the rest of the line, empty when there is none

    // "<kind> [args]", as written.
    std::string what() const;
    // The line without its time stamp: "<dir> <bytes> <baud> <kind> [args]".
    std::string event() const;
};

// Nothing when `text` does not have the shape the writer gives its lines.
std::optional<TranscriptLine> parseTranscriptLine(std::string_view text);
// Every line of a transcript; false at the first line of another shape, with `error` naming it.
// Empty lines are skipped.
bool readTranscript(std::istream& in, std::vector<TranscriptLine>& lines, std::string& error);
bool readTranscriptFile(const std::string& path, std::vector<TranscriptLine>& lines,
                        std::string& error);

// What an update exchanged, in the demo's terms.
struct WireSummary {
    int deviceCommands = 0;
    int syncs = 0;
    int infos = 0;
    int erases = 0;
    int writes = 0;
    std::vector<long> rates;  // every rate the line was set to, in order
};

WireSummary summarizeTranscript(const std::vector<TranscriptLine>& lines);

}  // namespace sim
