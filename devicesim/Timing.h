#pragma once

#include <cstdint>

namespace sim {

// Simulation time: microseconds since the program started.
using Micros = std::int64_t;

// Wire time of one byte (start bit, 8 data bits, stop bit) at `baud`; 0 without pacing.
inline Micros byteTime(int baud, bool pacing) {
    return pacing && baud > 0 ? (Micros{10} * 1000000 + baud / 2) / baud : 0;
}

}  // namespace sim
