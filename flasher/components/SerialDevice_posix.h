#pragma once

#include "SerialDevice.h"

#include <termios.h>

namespace serialposix {

// Puts the line settings on a terminal record as the driver reported it: rate, character
// size, parity and stop bits, plus what a raw binary line needs (no flow control either way).
// Every other field stays.
// False for a rate that has no terminal speed.
bool applyLineSettings(termios& tio, const SerialDevice::LineSettings& settings);

}  // namespace serialposix
