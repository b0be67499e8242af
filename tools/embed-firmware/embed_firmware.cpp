// Checks a firmware HEX file with the flasher's own reader and writes it out as the C++ source
// of the flasher's embedded lines (FirmwareLines, FirmwareLineCount).
//   embed_firmware [--unchecked] FILE.hex OUTPUT.cpp
// A file the reader refuses is reported as "FILE:LINE: reason", and no output is left behind
// (exit code 1). --unchecked skips the check: tests build a flasher that carries a bad image on
// purpose. Exit code 2 for a bad command line or a file that cannot be read or written.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "HexFileCheck.h"

namespace {

// `line` as a C++ string literal. Record characters stand as they are; anything else (only an
// unchecked file or the text after a checksum holds such) becomes a three-digit octal escape,
// which can neither end the literal nor take a following digit into it.
std::string literal(std::string_view line) {
    std::string out = "\"";
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= 'a' && byte <= 'z') || byte == ':' || byte == ' ';
        if (plain) {
            out += c;
        } else {
            const char octal[] = {'\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)),
                                  char('0' + (byte & 7))};
            out.append(octal, sizeof octal);
        }
    }
    return out + "\"";
}

std::string source(const std::vector<std::string>& lines) {
    std::string out =
        "// Generated at build time from the kit's firmware HEX file.\n"
        "extern const char* const FirmwareLines[];\n"
        "extern const int FirmwareLineCount;\n"
        "\n"
        "const char* const FirmwareLines[] = {\n";
    for (const std::string& line : lines) {
        out += "    " + literal(line) + ",\n";
    }
    out += "};\n\nconst int FirmwareLineCount = " + std::to_string(lines.size()) + ";\n";
    return out;
}

// Written beside the output and renamed over it, so an interrupted build leaves no half file.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        if (!(out << text) || !out.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool unchecked = !args.empty() && args.front() == "--unchecked";
    if (unchecked) {
        args.erase(args.begin());
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: embed_firmware [--unchecked] FILE.hex OUTPUT.cpp\n");
        return 2;
    }
    const std::string& file = args[0];
    const std::filesystem::path output = args[1];

    // The command line's check of a HEX file: exactly what the flasher's load will refuse.
    const HexFileReport report = checkHexFile(file);
    if (!report.readError.empty()) {
        std::fprintf(stderr, "%s\n", report.errorText().c_str());
        return 2;
    }
    // Even unchecked, the flasher needs at least one line to carry.
    const std::string refusal =
        unchecked && !report.lines.empty() ? std::string() : report.errorText();
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        // A source from an earlier, accepted file must not stand in for this one.
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return 1;
    }
    if (!writeFile(output, source(report.lines))) {
        std::fprintf(stderr, "%s: cannot be written\n", output.string().c_str());
        return 2;
    }
    return 0;
}
