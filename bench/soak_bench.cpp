// The soak: many full updates in a row against one simulated device without byte pacing.
// First the flasher program, started again and again, each run judged by its result file. Then
// the update inside this one process, as a long-lived tool does it: the bootloader object and its
// serial component created, used for one update and destroyed each time, with this process's
// open descriptors, threads and memory sampled after every update. A leak shows as a trend from
// the first samples to the last.

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "DeviceLaunch.h"
#include "FirmwareImage.h"
#include "FlashCheck.h"
#include "FlasherHost.h"
#include "Process.h"
#include "ResultTexts.h"
#include "UpdateRun.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t BootStart = 0xF800;
constexpr const char* Port = "COM7";

struct Options {
    std::string flasher;
    std::string simulator;
    int runs = 200;
    int updates = 200;
};

Options parse(int argc, char** argv) {
    Options options;
    BenchOptions line(
        "soak_bench",
        "usage: soak_bench --flasher PATH --simulator PATH [--runs N] [--updates N]\n");
    line.path("--flasher", options.flasher, true);
    line.path("--simulator", options.simulator, true);
    line.number("--runs", options.runs, 0, INT_MAX);
    line.number("--updates", options.updates, 0, INT_MAX);
    line.parse(argc, argv);
    return options;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One simulated device for all updates: it starts with its application running and, after
// every update that reached its bootloader, powers up again into the application.
class Device {
public:
    Device(const Options& options, const fs::path& dir) : Dir(dir) {
        LaunchPlan plan;
        plan.program = options.simulator;
        // Device times of 1 ms per command: the soak is about many updates, not their length.
        plan.args = {"--mode",     "app",         "--no-pacing",
                     "--erase-ms", "1",           "--write-ms",
                     "1",          "--flash-out", (dir / "flash.hex").string()};
        plan.extraEnv = {"NORVCOMM_PORT_DIR=" + portDir().string()};
        plan.workDir = dir.string();
        plan.logFile = (dir / "simulator.log").string();
        fs::create_directories(portDir());
        Process = startDevice(plan, Port, Error);
    }

    fs::path portDir() const { return Dir / "ports"; }
    bool ready() const { return Process != nullptr; }
    const std::string& error() const { return Error; }

    // Stops the device and checks its flash: the embedded image, reset vector moved.
    FlashCheck stopAndCheck() {
        Process->stop(std::chrono::seconds(5));
        return checkFlashDump((Dir / "flash.hex").string(), BootStart);
    }

private:
    fs::path Dir;
    std::unique_ptr<ChildProcess> Process;
    std::string Error;
};

bool flasherRuns(const Options& options, const fs::path& scratch) {
    std::printf("flasher runs: %d in a row, one simulated device, no byte pacing\n", options.runs);
    const fs::path dir = scratch / "runs";
    fs::create_directories(dir);
    Device device(options, dir);
    if (!device.ready()) {
        std::printf("  %s\n", device.error().c_str());
        return false;
    }
    int ok = 0;
    double slowest = 0;
    double total = 0;
    for (int run = 1; run <= options.runs; ++run) {
        fs::remove(dir / "status.dat");
        LaunchPlan plan;
        plan.program = options.flasher;
        plan.args = {Port};
        plan.extraEnv = {"NORVCOMM_PORT_DIR=" + device.portDir().string(),
                         "QT_QPA_PLATFORM=offscreen"};
        plan.workDir = dir.string();
        plan.logFile = (dir / "flasher.log").string();
        std::string error;
        auto flasher = ChildProcess::start(plan, error);
        if (!flasher) {
            std::printf("  run %d: %s\n", run, error.c_str());
            continue;
        }
        const ProcessUsage& usage = flasher->wait();
        const std::string result = readAll(dir / "status.dat");
        slowest = std::max(slowest, usage.wallSeconds);
        total += usage.wallSeconds;
        if (usage.exited && usage.exitCode == 0 && result == status::OK) {
            ++ok;
        } else {
            std::printf("  run %d: \"%s\", %s %d\n", run, result.c_str(),
                        usage.exited ? "exit code" : "signal",
                        usage.exited ? usage.exitCode : usage.signal);
        }
    }
    const FlashCheck flash = device.stopAndCheck();
    std::printf("  \"OK\": %d of %d; wall per run: mean %.2f s, slowest %.2f s\n", ok, options.runs,
                options.runs ? total / options.runs : 0.0, slowest);
    std::printf("  flash afterwards: %s\n",
                flash.right ? "the embedded image" : flash.detail.c_str());
    return ok == options.runs && flash.right;
}

// The flasher window's part, reduced to what a tool without a window keeps.
class QuietHost final : public FlasherHost {
public:
    void WriteStatus(const char* text) override { Result = text; }
    void Terminate() override { Ending = true; }
    bool Terminated() const override { return Ending; }
    void progress(const StepProgress&) override {}

    std::string Result;

private:
    bool Ending = false;
};

// One full update as the flasher runs it (UpdateRun: open at 19200, then UpdateSequence), with
// the bootloader object and its serial component created and destroyed around it. The result
// text.
std::string oneUpdate() {
    QuietHost host;
    // The owner is destroyed after the update, and with it the serial component and the timer:
    // both are its children.
    QObject owner;
    UpdateRun run(&owner, host, nullptr, nullptr,
                  [](std::uint8_t* image) { return LoadProgramImage(image); });
    if (!run.open(QString::fromLatin1(Port))) {
        return status::CantOpenPort;
    }
    if (run.start()) {
        run.update();
    }
    return host.Result;
}

struct Sample {
    long descriptors = 0;
    long threads = 0;
    long rssKiB = 0;
};

long entries(const char* folder) {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

Sample sample() {
    Sample s;
    // The listing holds a descriptor of its own; it does so in every sample alike.
    s.descriptors = entries("/proc/self/fd");
    s.threads = entries("/proc/self/task");
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            s.rssKiB = std::atol(line.c_str() + 6);
        }
    }
    return s;
}

bool updatesInOneProcess(const Options& options, const fs::path& scratch) {
    std::printf(
        "updates in one process: %d, bootloader object and serial component new each time\n",
        options.updates);
    if (options.updates == 0) {
        return true;
    }
    const fs::path dir = scratch / "in-process";
    fs::create_directories(dir);
    Device device(options, dir);
    if (!device.ready()) {
        std::printf("  %s\n", device.error().c_str());
        return false;
    }
    qputenv("NORVCOMM_PORT_DIR", device.portDir().string().c_str());

    std::vector<Sample> samples;
    int ok = 0;
    for (int update = 1; update <= options.updates; ++update) {
        const std::string result = oneUpdate();
        // Deferred deletions and late events of the finished update are handled before the
        // count, as the event loop of a long-lived tool would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        samples.push_back(sample());
        if (result == status::OK) {
            ++ok;
        } else {
            std::printf("  update %d: \"%s\"\n", update, result.c_str());
        }
    }
    const FlashCheck flash = device.stopAndCheck();

    // The first update sets up what stays for the process's life (Qt's own threads and caches),
    // so the trend is judged from the tenth on; the first is shown for comparison.
    const Sample& first = samples.front();
    const Sample& settled = samples[std::min<std::size_t>(9, samples.size() - 1)];
    const Sample& last = samples.back();
    Sample most;
    for (const Sample& s : samples) {
        most.descriptors = std::max(most.descriptors, s.descriptors);
        most.threads = std::max(most.threads, s.threads);
        most.rssKiB = std::max(most.rssKiB, s.rssKiB);
    }
    std::printf("  \"OK\": %d of %d\n", ok, options.updates);
    std::printf("  %-22s %8s %8s %8s %8s\n", "after update", "1",
                std::to_string(std::min(10, options.updates)).c_str(),
                std::to_string(options.updates).c_str(), "highest");
    std::printf("  %-22s %8ld %8ld %8ld %8ld\n", "open descriptors", first.descriptors,
                settled.descriptors, last.descriptors, most.descriptors);
    std::printf("  %-22s %8ld %8ld %8ld %8ld\n", "threads", first.threads, settled.threads,
                last.threads, most.threads);
    std::printf("  %-22s %8ld %8ld %8ld %8ld\n", "memory (VmRSS, KiB)", first.rssKiB,
                settled.rssKiB, last.rssKiB, most.rssKiB);

    // Steady: the fewest descriptors and threads among the last ten samples no more than among
    // the first ten, and memory within 1 MiB of the tenth update's (a lost serial component per
    // update would add far more over the run). A receive thread may still be ending when a
    // sample is taken, so single samples differ by one and the highest of ten says nothing; a
    // leak raises every sample, the fewest too.
    const auto fewest = [](auto begin, auto end, long Sample::*field) {
        long least = LONG_MAX;
        for (auto it = begin; it != end; ++it) {
            least = std::min(least, (*it).*field);
        }
        return least;
    };
    const auto window = static_cast<std::ptrdiff_t>(std::min<std::size_t>(10, samples.size()));
    const auto grows = [&](long Sample::*field) {
        return fewest(samples.end() - window, samples.end(), field) >
               fewest(samples.begin(), samples.begin() + window, field);
    };
    constexpr long MemoryBoundKiB = 1024;
    const bool steady = !grows(&Sample::descriptors) && !grows(&Sample::threads) &&
                        last.rssKiB - settled.rssKiB <= MemoryBoundKiB;
    std::printf("  %s\n", steady ? "steady" : "NOT steady: grows from update to update");
    std::printf("  flash afterwards: %s\n",
                flash.right ? "the embedded image" : flash.detail.c_str());
    return ok == options.updates && steady && flash.right;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options options = parse(argc, argv);

    const std::string base = (fs::temp_directory_path() / "tindra-soak.XXXXXX").string();
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::fprintf(stderr, "soak_bench: cannot create a scratch directory\n");
        return 1;
    }
    const fs::path scratch = name.data();

    const auto started = Clock::now();
    bool good = options.runs == 0 || flasherRuns(options, scratch);
    std::fflush(stdout);
    good = updatesInOneProcess(options, scratch) && good;
    std::printf("soak: %s in %.0f s\n", good ? "passed" : "FAILED",
                std::chrono::duration<double>(Clock::now() - started).count());
    fs::remove_all(scratch);
    return good ? 0 : 1;
}
