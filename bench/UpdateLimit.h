#pragma once

#include <set>
#include <vector>

#include "Transcript.h"

struct DeviceTimes {
    int eraseMs = 0;  // one erase command (16 pages)
    int writeMs = 0;  // one write command (56 blocks)
};

// The least time an update over this exchange can take: every byte on the wire at the rate in
// force, the device's own erase and write work, and the waits the protocol fixes. The
// information exchange counts once, as its 50 ms wait, which its bytes cross within.
struct UpdateLimit {
    double wireSeconds = 0;
    double deviceSeconds = 0;
    double waitSeconds = 0;
    long bytesToDevice = 0;
    long bytesFromDevice = 0;
    int eraseCommands = 0;
    int writeCommands = 0;
    std::set<long> rates;
    double totalSeconds() const { return wireSeconds + deviceSeconds + waitSeconds; }
};

UpdateLimit computeLimit(const std::vector<sim::TranscriptLine>& lines, DeviceTimes device);
