#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "Timing.h"

namespace sim {

// What crossed the wire, one line per event: "<ms> <rx|tx|--> <bytes> <baud> <kind> [args]".
// Lines are flushed as they are written, so a reader sees them while the device runs.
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

}  // namespace sim
