// Measures full firmware updates against the simulated device and writes the figures as a table
// and as JSON. See scripts/bench for the usual invocation.

#include <climits>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "BenchReport.h"
#include "UpdateRunner.h"

namespace {

// The defaults named here are typed by hand and must follow the code: the output name and the
// batches come from Options, the 16 and 56 ms from parseOptions.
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

// Empties the target before reading, so a list given on the command line replaces the default
// batches instead of adding to them, and a refused list may leave the values read before the bad
// item. A trailing comma adds no item: "1,4," gives 1 and 4. Empty text gives no values and is
// refused.
bool parseList(const std::string& text, std::vector<int>& values) {
    values.clear();
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        long value = 0;
        // The upper bound of 64 also keeps the later cast from long to int lossless.
        if (!BenchOptions::readNumber(item, 1, 64, value)) {
            return false;
        }
        values.push_back(static_cast<int>(value));
    }
    return !values.empty();
}

Options parseOptions(int argc, char** argv) {
    Options options;
    // About 1 ms per 64-byte page erased and per 64-byte block written.
    options.runner.deviceTimes = DeviceTimes{16, 56};
    BenchOptions line("update_bench", Usage);
    line.path("--flasher", options.flasher, true);
    line.path("--deferred-flasher", options.deferredFlasher, true);
    line.path("--simulator", options.runner.simulator, true);
    line.text("--micro-json", options.microJson);
    line.text("--out", options.out);
    line.text("--commit", options.commit);
    line.number("--boot-start", options.runner.bootStart, 0, 0xFFFFFFFF);
    line.number("--erase-ms", options.runner.deviceTimes.eraseMs, 0, INT_MAX);
    line.number("--write-ms", options.runner.deviceTimes.writeMs, 0, INT_MAX);
    // This handler and the next capture options by reference, so the parse has to run while this
    // function's local is still alive.
    line.custom("--batches",
                [&](const std::string& text) { return parseList(text, options.batches); });
    line.custom("--time-limit", [&](const std::string& text) {
        long seconds = 0;
        if (!BenchOptions::readNumber(text, 1, LONG_MAX, seconds)) {
            return false;
        }
        options.runner.timeLimit = std::chrono::seconds(seconds);
        return true;
    });
    line.flag("--keep", options.runner.keepFiles);
    line.parse(argc, argv);
    return options;
}

// Writes to stderr, which keeps these notes out of a redirected stdout, and flushes so that the
// line is visible before the long run it announces.
void progress(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);

    BenchReport report;
    report.machine = describeMachine();
    report.commit = options.commit;
    report.date = utcNow();
    report.bootStart = options.runner.bootStart;
    report.deviceTimes = options.runner.deviceTimes;

    progress("full update, rate changed after the break ...");
    // This run and the next use one device and the same runner settings; only the flasher binary
    // and the label differ, so the two results can be compared.
    report.ours = runBatch(options.runner, "rate change", options.flasher, 1);
    progress("full update, 19200 throughout ...");
    report.deferred = runBatch(options.runner, "19200 throughout", options.deferredFlasher, 1);
    // Batches run in the order given and only with the first flasher. With the default 1,4,8 this
    // makes three more runs after the two above, the first again with a single device.
    for (int devices : options.batches) {
        std::fprintf(stderr, "%d device(s) at once ...\n", devices);
        report.batches.push_back(runBatch(options.runner, "rate change", options.flasher, devices));
    }
    if (!options.microJson.empty()) {
        report.micro = readMicroResults(options.microJson);
    }

    // The table is printed before the JSON is written, so a failed write still leaves the figures
    // on the screen.
    printReport(report);
    std::string error;
    if (!writeReportJson(report, options.out, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("\nwritten: %s\n", options.out.c_str());
    // A failed run also gives exit code 1, although the JSON has been written by then.
    return report.allRunsOk() ? 0 : 1;
}
