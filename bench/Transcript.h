#pragma once

#include <istream>
#include <set>
#include <string>
#include <vector>

// One line of the simulated device's transcript:
//   <ms> <rx|tx|--> <byte count> <baud in force> <kind> [args]
struct TranscriptLine {
    double ms = 0;
    std::string direction;  // rx: device received, tx: device sent, --: an event
    long bytes = 0;
    long baud = 0;
    std::string kind;
    std::string args;
};

// False (and `error` naming the line) at the first line that does not have that shape.
bool parseTranscript(std::istream& in, std::vector<TranscriptLine>& lines, std::string& error);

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

UpdateLimit computeLimit(const std::vector<TranscriptLine>& lines, DeviceTimes device);
