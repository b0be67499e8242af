#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What another program that used a port before ours leaves behind: it opens the port, sets the
// line fields a program may leave (software flow control with its own characters, CTS and DSR
// flow control with their handshakes, DSR sensitivity, NUL stripping, an error character,
// abort on error, parity checking) and closes it again.
struct LeftBehind {
    std::string failure;  // empty when the settings were left
    // The fields a later opener still finds as they were left, and those the system dropped.
    std::vector<std::string> kept;
    std::vector<std::string> dropped;
};

LeftBehind leaveHostileLineSettings(const std::string& comName, std::uint8_t xonChar,
                                    std::uint8_t xoffChar);

// Both lists, a line each, for the test's output.
std::string describe(const LeftBehind& left);
