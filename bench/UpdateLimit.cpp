#include "UpdateLimit.h"

#include <algorithm>

namespace {

// Waits every update goes through whatever the device does: the line held in break, the
// information answer's window, the settle read after opening the port and the flush read before
// the probe.
constexpr double BreakMs = 1000;
constexpr double InfoWaitMs = 50;
constexpr double SettleMs = 10;
constexpr double FlushMs = 10;

constexpr double BitsPerByte = 10;

}  // namespace

UpdateLimit computeLimit(const std::vector<sim::TranscriptLine>& lines, DeviceTimes device) {
    UpdateLimit limit;
    double infoWireMs = 0;
    for (const auto& line : lines) {
        if (line.dir == "--") {
            continue;
        }
        limit.rates.insert(line.baud);
        const double ms = line.baud > 0 ? line.bytes * BitsPerByte * 1000 / line.baud : 0;
        // The information request and its answer cross inside the information wait.
        if (line.kind == "info" || line.kind == "info-answer") {
            infoWireMs += ms;
        } else {
            limit.wireSeconds += ms / 1000;
        }
        if (line.dir == "rx") {
            limit.bytesToDevice += line.bytes;
            limit.eraseCommands += line.kind == "erase" ? 1 : 0;
            limit.writeCommands += line.kind == "write" ? 1 : 0;
        } else {
            limit.bytesFromDevice += line.bytes;
        }
    }
    limit.deviceSeconds =
        (limit.eraseCommands * device.eraseMs + limit.writeCommands * device.writeMs) / 1000.0;
    // A rate change reopens the port, which takes a second settle read.
    const double settles = limit.rates.size() > 1 ? 2 : 1;
    limit.waitSeconds =
        (BreakMs + std::max(InfoWaitMs, infoWireMs) + settles * SettleMs + FlushMs) / 1000.0;
    return limit;
}
