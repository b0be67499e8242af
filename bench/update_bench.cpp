// Measures full firmware updates against the simulated device and writes the figures as a table
// and as JSON. See scripts/bench for the usual invocation.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "UpdateRunner.h"

namespace {

const char* const Usage =
    "usage: update_bench --flasher PATH --deferred-flasher PATH --simulator PATH [options]\n"
    "  --micro-json PATH   Google Benchmark JSON output to include\n"
    "  --out PATH          JSON results (default bench-results.json)\n"
    "  --commit TEXT       commit the binaries were built from\n"
    "  --boot-start ADDR   bootloader start of the simulated device (default 0xF800)\n"
    "  --erase-ms N        device time per 16-page erase command (default 16)\n"
    "  --write-ms N        device time per 56-block write command (default 56)\n"
    "  --batches LIST      device counts updated at once (default 1,4,8)\n"
    "  --time-limit S      seconds a batch may take before its flashers are killed (default 300)\n"
    "  --keep              keep transcripts, dumps and logs of every run\n";

struct Options {
    std::string flasher;
    std::string deferredFlasher;
    std::string microJson;
    std::string out = "bench-results.json";
    std::string commit = "unknown";
    std::vector<int> batches{1, 4, 8};
    RunnerConfig runner;
};

bool parseNumber(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && value >= 0;
}

bool parseList(const std::string& text, std::vector<int>& values) {
    values.clear();
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        long value = 0;
        if (!parseNumber(item, value) || value < 1 || value > 64) {
            return false;
        }
        values.push_back(static_cast<int>(value));
    }
    return !values.empty();
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--keep") {
            options.runner.keepFiles = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        long number = 0;
        if (name == "--flasher") {
            options.flasher = value;
        } else if (name == "--deferred-flasher") {
            options.deferredFlasher = value;
        } else if (name == "--simulator") {
            options.runner.simulator = value;
        } else if (name == "--micro-json") {
            options.microJson = value;
        } else if (name == "--out") {
            options.out = value;
        } else if (name == "--commit") {
            options.commit = value;
        } else if (name == "--batches") {
            if (!parseList(value, options.batches)) {
                return false;
            }
        } else if (parseNumber(value, number) && name == "--boot-start") {
            options.runner.bootStart = static_cast<std::uint32_t>(number);
        } else if (parseNumber(value, number) && name == "--erase-ms") {
            options.runner.deviceTimes.eraseMs = static_cast<int>(number);
        } else if (parseNumber(value, number) && name == "--write-ms") {
            options.runner.deviceTimes.writeMs = static_cast<int>(number);
        } else if (parseNumber(value, number) && name == "--time-limit" && number > 0) {
            options.runner.timeLimit = std::chrono::seconds(number);
        } else {
            return false;
        }
    }
    if (options.flasher.empty() || options.deferredFlasher.empty() ||
        options.runner.simulator.empty()) {
        return false;
    }
    // The programs start in their own working directories.
    for (std::string* path :
         {&options.flasher, &options.deferredFlasher, &options.runner.simulator}) {
        *path = std::filesystem::absolute(*path).string();
    }
    return true;
}

void progress(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // About 1 ms per 64-byte page erased and per 64-byte block written.
    options.runner.deviceTimes = DeviceTimes{16, 56};
    if (!parseOptions(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return 2;
    }

    BenchReport report;
    report.machine = describeMachine();
    report.commit = options.commit;
    report.date = utcNow();
    report.bootStart = options.runner.bootStart;
    report.deviceTimes = options.runner.deviceTimes;

    progress("full update, rate changed after the break ...");
    report.ours = runBatch(options.runner, "rate change", options.flasher, 1);
    progress("full update, 19200 throughout ...");
    report.deferred = runBatch(options.runner, "19200 throughout", options.deferredFlasher, 1);
    for (int devices : options.batches) {
        std::fprintf(stderr, "%d device(s) at once ...\n", devices);
        report.batches.push_back(runBatch(options.runner, "rate change", options.flasher, devices));
    }
    if (!options.microJson.empty()) {
        report.micro = readMicroResults(options.microJson);
    }

    printReport(report);
    std::string error;
    if (!writeReportJson(report, options.out, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("\nwritten: %s\n", options.out.c_str());
    return report.allRunsOk() ? 0 : 1;
}
