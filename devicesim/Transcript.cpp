#include "Transcript.h"

namespace sim {

std::string hex2(std::uint8_t byte) {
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
    std::fprintf(file_, "%lld %s %zu %d %s\n", static_cast<long long>(at / 1000), dir, bytes, baud,
                 kind.c_str());
    std::fflush(file_);
}

}  // namespace sim
