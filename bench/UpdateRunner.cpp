/*
 * Runs one batch of simulated devices, each updated by its own flasher process, and turns what
 * they leave on disk into measured runs. Every device has a slot with its port name, directory,
 * both child processes and result; all slots share one port directory, handed to simulators and
 * flashers through the environment. Control goes in phases: start the simulators, start the
 * flashers, wait for them or the deadline, stop the simulators, then judge. Judging must come
 * last, since it reads files the simulators write while ending. The scratch directory outlives the
 * judging and goes when the batch returns, unless it is kept.
 */
#include "UpdateRunner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "DeviceLaunch.h"
#include "Process.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto StopGrace = 5s;

// A scratch directory for one batch, removed with it unless kept.
class ScratchDir {
public:
    // Tries up to 16 random names. create_directory returns false without an error when the
    // directory already exists, so the loop goes on to another name; a real error, or no temporary
    // directory at all, ends it. Path stays empty on failure, which the caller must check.
    explicit ScratchDir(bool keep) : Keep(keep) {
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        std::random_device random;
        for (int attempt = 0; attempt < 16 && Path.empty() && !error; ++attempt) {
            const fs::path candidate = base / ("tindra-bench." + std::to_string(random()));
            if (fs::create_directory(candidate, error)) {
                Path = candidate;
            }
        }
    }
    // Uses the error_code overload, since an exception leaving a destructor would end the program.
    ~ScratchDir() {
        std::error_code ignored;
        if (!Path.empty() && !Keep) {
            fs::remove_all(Path, ignored);
        }
    }
    // A copy would remove the same directory while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return Path; }

private:
    fs::path Path;
    bool Keep;
};

struct DeviceSlot {
    std::string port;
    fs::path dir;  // the flasher's working directory: status.dat, and the device's files
    std::unique_ptr<ChildProcess> simulator;
    std::unique_ptr<ChildProcess> flasher;
    MeasuredUpdate run;
};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool startSimulator(const RunnerConfig& config, const fs::path& portDir, DeviceSlot& slot) {
    LaunchPlan plan;
    plan.program = config.simulator;
    plan.args = {"--mode",       "app",
                 "--boot-start", hex(config.bootStart),
                 "--flash-out",  (slot.dir / "flash.hex").string(),
                 "--transcript", (slot.dir / "transcript.txt").string(),
                 "--erase-ms",   std::to_string(config.deviceTimes.eraseMs),
                 "--write-ms",   std::to_string(config.deviceTimes.writeMs),
                 "--exit-after", "1"};
    plan.extraEnv = {"NORVCOMM_PORT_DIR=" + portDir.string()};
    plan.workDir = slot.dir.string();
    plan.logFile = (slot.dir / "simulator.log").string();
    slot.simulator = startDevice(plan, slot.port, slot.run.error);
    return slot.simulator != nullptr;
}

bool startFlasher(const std::string& flasher, const fs::path& portDir, DeviceSlot& slot) {
    LaunchPlan plan;
    plan.program = flasher;
    plan.args = {slot.port};
    plan.extraEnv = {"NORVCOMM_PORT_DIR=" + portDir.string(), "QT_QPA_PLATFORM=offscreen"};
    plan.workDir = slot.dir.string();
    plan.logFile = (slot.dir / "flasher.log").string();
    slot.flasher = ChildProcess::start(plan, slot.run.error);
    return slot.flasher != nullptr;
}

void judge(const RunnerConfig& config, DeviceSlot& slot) {
    MeasuredUpdate& run = slot.run;
    if (slot.flasher && slot.flasher->usage()) {
        run.flasher = *slot.flasher->usage();
        run.completed = run.flasher.exited && run.flasher.exitCode == 0;
        // Keeps an error set earlier, such as the time limit message, which says more than the
        // signal that ended the flasher.
        if (!run.completed && run.error.empty()) {
            run.error = run.flasher.exited
                            ? "flasher exit code " + std::to_string(run.flasher.exitCode)
                            : "flasher ended by signal " + std::to_string(run.flasher.signal);
        }
    }
    if (slot.simulator && slot.simulator->usage()) {
        run.simulator = *slot.simulator->usage();
    }
    run.status = readAll(slot.dir / "status.dat");

    std::vector<sim::TranscriptLine> lines;
    std::string error;
    if (sim::readTranscriptFile((slot.dir / "transcript.txt").string(), lines, error)) {
        run.limit = computeLimit(lines, config.deviceTimes);
    }
    if (!error.empty() && run.error.empty()) {
        run.error = error;
    }
    run.dump = checkFlashDump((slot.dir / "flash.hex").string(), config.bootStart);
}

}  // namespace

Batch runBatch(const RunnerConfig& config, const std::string& flavour, const std::string& flasher,
               int devices) {
    Batch batch;
    batch.flavour = flavour;
    batch.devices = devices;
    ScratchDir scratch(config.keepFiles);
    if (scratch.path().empty()) {
        // A batch without a scratch directory reports this single failed run, whatever the device
        // count.
        MeasuredUpdate failed;
        failed.error = "cannot create a scratch directory";
        batch.runs.push_back(failed);
        return batch;
    }
    const fs::path portDir = scratch.path() / "ports";
    fs::create_directories(portDir);

    // Declared after scratch, so the slots and their process objects are destroyed before the
    // directory is removed.
    std::vector<DeviceSlot> slots(static_cast<std::size_t>(devices));
    bool ready = true;
    for (int i = 0; i < devices; ++i) {
        DeviceSlot& slot = slots[static_cast<std::size_t>(i)];
        slot.run.device = i + 1;
        slot.port = "COM" + std::to_string(i + 1);
        slot.dir = scratch.path() / slot.port;
        fs::create_directories(slot.dir);
        // After one failed start the && skips the later simulators, but every slot still gets its
        // number, port and directory, so the batch reports one run per device.
        ready = ready && startSimulator(config, portDir, slot);
    }

    if (ready) {
        const auto started = Clock::now();
        for (auto& slot : slots) {
            // The result is not needed here: a failed start leaves slot.flasher null, which the
            // loops below skip.
            startFlasher(flasher, portDir, slot);
        }
        const auto deadline = started + config.timeLimit;
        auto flasherRunning = [&slots] {
            for (const auto& slot : slots) {
                if (slot.flasher && slot.flasher->running()) {
                    return true;
                }
            }
            return false;
        };
        // Both conditions are checked again after each return, so the end of one flasher does not
        // end the wait for the others.
        while (flasherRunning() && Clock::now() < deadline) {
            ChildProcess::reapNext(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        }
        // Read before the stops below, so their grace period does not count as update time.
        batch.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        for (auto& slot : slots) {
            if (slot.flasher && slot.flasher->running()) {
                // Set before the stop, so judge() finds the error filled in and keeps it.
                slot.run.error = "flasher still running after " +
                                 std::to_string(config.timeLimit.count()) + " s";
                slot.flasher->stop(StopGrace);
            }
        }
    }
    // The device writes its transcript and flash dump as it ends.
    for (auto& slot : slots) {
        if (slot.simulator) {
            slot.simulator->stop(StopGrace);
        }
    }
    for (auto& slot : slots) {
        judge(config, slot);
        batch.runs.push_back(slot.run);
    }
    if (config.keepFiles) {
        std::fprintf(stderr, "kept the files of %d device(s) in %s\n", devices,
                     scratch.path().c_str());
    }
    return batch;
}
