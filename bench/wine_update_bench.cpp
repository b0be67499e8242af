// The native half of the update benchmark under Wine: holds a simulated device (application
// running, every byte paced at the line rate, 16/56 ms per erase/write command) behind a COM
// link of the Wine prefix, runs the Win32 half (win32_update: one full update through the Win32
// serial device) and sets the time it reports against the least time the exchange in the
// device's transcript could take. Some rounds, each with a fresh device and its flash checked.
// The firmware is the one the build embeds, which the flash check expects.
//   wine_update_bench --simulator PATH --wine LOADER --prefix DIR --program EXE [--rounds N]
// With --flasher the program is the kit's Tindra.exe instead: it is started with the port's name
// in a folder of its own, timed from its start to its end as the Linux benchmark times the
// flasher, and judged by its status.dat as well.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "DeviceLaunch.h"
#include "FlashCheck.h"
#include "Process.h"
#include "UpdateLimit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const Usage =
    "usage: wine_update_bench --simulator PATH --wine LOADER --prefix DIR --program EXE "
    "[--flasher] [--rounds N]\n";

// Not one of the ports the prefix configures, which Wine would point back at their own links.
constexpr int PortNumber = 26;
constexpr std::uint32_t BootStart = 0xF800;
constexpr DeviceTimes Times{16, 56};

struct Options {
    std::string simulator;
    std::string wine;
    std::string prefix;
    std::string program;
    bool flasher = false;
    int rounds = 3;
};

struct Round {
    double wall = 0;
    double limit = 0;
    std::string problem;
};

// Wine shows the whole file system as drive Z:.
std::string windowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

Round runRound(const Options& options, const fs::path& work) {
    Round round;
    const std::string port = "COM" + std::to_string(PortNumber);
    LaunchPlan device;
    device.program = options.simulator;
    device.args = {"--port-dir",   work.string(),
                   "--mode",       "app",
                   "--erase-ms",   std::to_string(Times.eraseMs),
                   "--write-ms",   std::to_string(Times.writeMs),
                   "--transcript", (work / "transcript.txt").string(),
                   "--flash-out",  (work / "flash.hex").string(),
                   "--exit-after", "1"};
    device.logFile = (work / "simulator.log").string();
    std::string terminal;
    const std::unique_ptr<ChildProcess> simulator =
        startDevice(device, port, round.problem, &terminal);
    if (!simulator) {
        return round;
    }
    const fs::path link =
        fs::path(options.prefix) / "dosdevices" / ("com" + std::to_string(PortNumber));
    std::error_code ignored;
    fs::remove(link, ignored);
    std::error_code linked;
    fs::create_symlink(terminal, link, linked);
    if (linked) {
        round.problem = "cannot link " + link.string() + ": " + linked.message();
        return round;
    }

    LaunchPlan update;
    update.program = options.wine;
    if (options.flasher) {
        update.args = {options.program, port};
        update.workDir = work.string();
    } else {
        // Named as the serial component stores names from COM10 on.
        update.args = {options.program, "\\\\.\\" + port, windowsPath(KIT_FIRMWARE_HEX)};
    }
    update.captureStdout = true;
    update.logFile = options.prefix + ".log";
    const auto started = Clock::now();
    std::unique_ptr<ChildProcess> win32 = ChildProcess::start(update, round.problem);
    if (!win32) {
        fs::remove(link, ignored);
        return round;
    }
    std::string report;
    // Wine's server may inherit the output pipe and keep it open, so the end is the program's
    // exit, not the end of its output.
    const auto deadline = Clock::now() + 180s;
    auto take = [&report](const std::string& line) {
        report = line;
        if (!report.empty() && report.back() == '\r') {
            report.pop_back();
        }
    };
    while (win32->running() && Clock::now() < deadline) {
        if (options.flasher) {
            // It says nothing; its end is what is timed.
            ChildProcess::reapNext(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            continue;
        }
        if (const std::optional<std::string> line = win32->readLine(100ms)) {
            take(*line);
        }
        ChildProcess::reapNext(0ms);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    for (std::optional<std::string> line; (line = win32->readLine(200ms));) {
        take(*line);
    }
    if (win32->running()) {
        win32->stop(1s);
    }
    fs::remove(link, ignored);
    // The device ends by itself after one update; its transcript and flash are complete then.
    const auto grace = Clock::now() + 5s;
    while (simulator->running() && Clock::now() < grace) {
        ChildProcess::reapNext(100ms);
    }
    if (simulator->running()) {
        simulator->stop(5s);
    }
    if (options.flasher) {
        std::string status;
        std::ifstream(work / "status.dat") >> status;
        if (status != "OK") {
            round.problem = "the flasher's result: " + (status.empty() ? "none" : status);
            return round;
        }
        round.wall = elapsed;
    } else if (std::sscanf(report.c_str(), "update done in %lf s", &round.wall) != 1) {
        round.problem = report.empty() ? "the Win32 update reported nothing" : report;
        return round;
    }

    std::vector<sim::TranscriptLine> lines;
    if (!sim::readTranscriptFile((work / "transcript.txt").string(), lines, round.problem)) {
        return round;
    }
    round.limit = computeLimit(lines, Times).totalSeconds();
    const FlashCheck flash = checkFlashDump((work / "flash.hex").string(), BootStart);
    if (!flash.right) {
        round.problem = "flash not right: " + flash.detail;
    }
    return round;
}

Options parse(int argc, char** argv) {
    Options options;
    BenchOptions line("wine_update_bench", Usage);
    line.text("--simulator", options.simulator, true);
    line.text("--wine", options.wine, true);
    line.text("--prefix", options.prefix, true);
    line.text("--program", options.program, true);
    line.flag("--flasher", options.flasher);
    line.number("--rounds", options.rounds, 1, INT_MAX);
    line.parse(argc, argv);
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::vector<double> ratios;
    int status = 0;
    for (int k = 1; k <= options.rounds; ++k) {
        std::string name = (fs::temp_directory_path() / "tindra-wine-update.XXXXXX").string();
        const char* work = mkdtemp(name.data());
        if (work == nullptr) {
            std::fprintf(stderr, "cannot create a scratch directory\n");
            return 1;
        }
        const Round round = runRound(options, work);
        std::error_code ignored;
        fs::remove_all(work, ignored);
        if (!round.problem.empty()) {
            std::printf("round %d: %s\n", k, round.problem.c_str());
            status = 1;
            continue;
        }
        ratios.push_back(round.wall / round.limit);
        std::printf("round %d: wall %.2f s, limit %.2f s, wall/limit %.3f, flash right\n", k,
                    round.wall, round.limit, ratios.back());
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf("median wall/limit of %zu rounds: %.3f\n", ratios.size(),
                    ratios[ratios.size() / 2]);
    }
    return status;
}
