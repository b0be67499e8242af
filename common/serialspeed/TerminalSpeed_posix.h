#pragma once

#include <termios.h>

#include <cstdint>

// The line rates a POSIX terminal knows and their speed codes, both ways: one table for all that
// set or read a terminal's rate (the serial component, the simulated device, the tests' ends of
// the line). Each caller decides what a rate without a code means for it.
namespace terminalspeed {

// The speed code of `baud` (9600 -> B9600), or B0 when the terminal has none for it (14400).
speed_t codeOf(std::uint32_t baud);

// The line rate of speed code `code` (B9600 -> 9600), or 0 for B0 and codes not in the table.
std::uint32_t baudOf(speed_t code);

}  // namespace terminalspeed
