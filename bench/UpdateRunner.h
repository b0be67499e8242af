#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "BenchReport.h"

struct RunnerConfig {
    std::string simulator;  // the simulated device program
    std::uint32_t bootStart = 0xF800;
    DeviceTimes deviceTimes;
    std::chrono::seconds timeLimit{300};  // per batch, then every flasher still running is killed
    bool keepFiles = false;               // leave transcripts, dumps and logs for a look
};

// Starts `devices` simulated devices (application running), waits until each is ready, then
// starts one flasher per device at once and measures each from start to end. Judges every run
// by its result file, the device's transcript and its flash dump.
Batch runBatch(const RunnerConfig& config, const std::string& flavour, const std::string& flasher,
               int devices);
