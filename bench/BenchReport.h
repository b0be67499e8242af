#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FlashCheck.h"
#include "Process.h"
#include "UpdateLimit.h"

// Where the figures must land.
namespace target {
inline constexpr double UpdateRatio = 1.05;     // full update: wall / limit
inline constexpr double CpuShare = 0.03;        // flasher CPU time / wall time
inline constexpr double OursToDeferred = 0.40;  // our wall / deferred-rate wall
inline constexpr double BatchRatio = 1.10;      // slowest device of a batch: wall / limit
inline constexpr double HexLoadNs = 2e6;        // HEX load of the embedded image
inline constexpr double FrameEncodeNs = 50e3;   // one worst-case write frame
}  // namespace target

// One flasher run against one simulated device.
struct MeasuredUpdate {
    int device = 0;
    bool completed = false;  // the flasher ended by itself within the time allowed
    std::string status;      // text of "status.dat"
    std::string error;       // why the run could not be judged, if it could not
    ProcessUsage flasher;
    ProcessUsage simulator;
    UpdateLimit limit;
    FlashCheck dump;

    bool ok() const { return completed && error.empty() && status == "OK" && dump.right; }
    double ratio() const;
    double cpuSeconds() const { return flasher.userSeconds + flasher.systemSeconds; }
    double cpuShare() const;
};

// Several devices updated at once, one flasher each.
struct Batch {
    std::string flavour;  // which flasher build ran
    int devices = 0;
    double wallSeconds = 0;  // first flasher started to last flasher ended
    std::vector<MeasuredUpdate> runs;

    bool allOk() const;
    bool allDumpsRight() const;
    const MeasuredUpdate* slowest() const;  // by wall / limit
};

struct MicroResult {
    std::string name;
    double nsPerOp = 0;
    std::string error;
};

struct Machine {
    int cpus = 0;
    std::string cpuModel;
    std::string kernel;
    double loadAverage = 0;  // one-minute load when the bench started: others' work skews timing
};

struct BenchReport {
    Machine machine;
    std::string commit;
    std::string date;
    std::uint32_t bootStart = 0;
    DeviceTimes deviceTimes;
    Batch ours;      // rate changed after the break
    Batch deferred;  // 19200 throughout
    std::vector<Batch> batches;
    std::vector<MicroResult> micro;

    bool allRunsOk() const;
};

Machine describeMachine();
std::string utcNow();

// Reads Google Benchmark's JSON output; a missing or unreadable file gives an entry with an
// error.
std::vector<MicroResult> readMicroResults(const std::string& path);

void printReport(const BenchReport& report);
bool writeReportJson(const BenchReport& report, const std::string& path, std::string& error);
