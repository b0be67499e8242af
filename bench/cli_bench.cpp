// Many simulated devices updated through one tindra-cli invocation: the slowest device's wall time
// against its line-rate limit, the CPU time of the invocation (its workers included) per device,
// and how long after a worker's last step the parent noticed its end. See scripts/bench for the
// usual invocation.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "BenchReport.h"
#include "DeviceLaunch.h"
#include "FlashCheck.h"
#include "Process.h"
#include "Transcript.h"
#include "UpdateLimit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const Usage =
    "usage: cli_bench --cli PATH --simulator PATH [options]\n"
    "  --devices N        devices updated at once (default 16)\n"
    "  --erase-ms N       device time per 16-page erase command (default 16)\n"
    "  --write-ms N       device time per 56-block write command (default 56)\n"
    "  --record TARGET    keep update records there (PGPASSWORD from the environment)\n"
    "  --record-may-spool a record spooled rather than written counts as kept (a run\n"
    "                     against a server made to fail)\n"
    "  --keep             keep transcripts, dumps and logs\n";

// Where the figures must land.
constexpr double SlowestRatioTarget = 1.05;
// A fraction of one CPU over the invocation's wall time: 0.015 is printed as 1.5%.
constexpr double CpuPerDeviceTarget = 0.015;
constexpr std::uint32_t BootStart = 0xF800;
// Handed afresh to each readLine call, so it bounds the wait for one line and not the whole run.
constexpr auto RunTimeout = 600s;

// The defaults here are repeated in the Usage text, so the two must be changed together.
struct Options {
    std::string cli;
    std::string simulator;
    int devices = 16;
    DeviceTimes times{16, 56};
    std::string record;
    bool recordMaySpool = false;
    bool keep = false;
};

// The lower bound of 1 for --devices matters later: the CPU figure is divided by the device count.
Options parse(int argc, char** argv) {
    Options options;
    BenchOptions line("cli_bench", Usage);
    line.path("--cli", options.cli, true);
    line.path("--simulator", options.simulator, true);
    line.number("--devices", options.devices, 1, 64);
    line.number("--erase-ms", options.times.eraseMs, 0, INT_MAX);
    line.number("--write-ms", options.times.writeMs, 0, INT_MAX);
    line.text("--record", options.record);
    line.flag("--record-may-spool", options.recordMaySpool);
    line.flag("--keep", options.keep);
    line.parse(argc, argv);
    return options;
}

// The directory must exist before the call, as it becomes the working directory and receives the
// dump, transcript and log. Null means the start failed, with the reason in error.
std::unique_ptr<ChildProcess> startSimulator(const Options& options, const fs::path& portDir,
                                             const fs::path& dir, const std::string& port,
                                             std::string& error) {
    LaunchPlan plan;
    plan.program = options.simulator;
    plan.args = {"--mode",       "app",
                 "--flash-out",  (dir / "flash.hex").string(),
                 "--transcript", (dir / "transcript.txt").string(),
                 "--erase-ms",   std::to_string(options.times.eraseMs),
                 "--write-ms",   std::to_string(options.times.writeMs),
                 "--exit-after", "1"};
    plan.extraEnv = {"NORVCOMM_PORT_DIR=" + portDir.string()};
    plan.workDir = dir.string();
    plan.logFile = (dir / "simulator.log").string();
    return startDevice(plan, port, error);
}

// One simulated device and what is learned about it. The first fields are filled before the
// invocation starts, the rest from its report, transcript and flash dump once everything has
// ended.
struct Device {
    std::string port;
    fs::path dir;
    std::unique_ptr<ChildProcess> simulator;
    std::string result;
    double wallSeconds = 0;  // from the invocation's start to this device's result
    UpdateLimit limit;
    FlashCheck dump;

    // Wall time over the least possible time: 10.5 s against a limit of 10 s gives 1.05. A
    // computed limit is at least 1.07 s because of the fixed waits, so the 0 stands for a device
    // whose limit was not computed, and avoids a division by zero.
    double ratio() const {
        return limit.totalSeconds() > 0 ? wallSeconds / limit.totalSeconds() : 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const Machine machine = describeMachine();
    // The process id in the name keeps benches running at the same time apart.
    const fs::path scratch =
        fs::temp_directory_path() / ("tindra-cli-bench." + std::to_string(getpid()));
    const fs::path portDir = scratch / "ports";
    fs::create_directories(portDir);

    // Sized once and never resized, so the pointer to the slowest device taken further down stays
    // valid.
    std::vector<Device> devices(static_cast<std::size_t>(options.devices));
    std::vector<std::string> cliArgs{"flash", "--json", "--quiet"};
    if (!options.record.empty()) {
        cliArgs.insert(cliArgs.end(), {"--record", options.record, "--station", "bench"});
    }
    std::string error;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        Device& device = devices[i];
        device.port = "COM" + std::to_string(i + 1);
        device.dir = scratch / device.port;
        fs::create_directories(device.dir);
        device.simulator = startSimulator(options, portDir, device.dir, device.port, error);
        if (!device.simulator) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The ports are added in the order of the devices vector; the reports are later matched to
        // devices by index alone, so this order must stay.
        cliArgs.insert(cliArgs.end(), {"--port", device.port});
    }

    LaunchPlan plan;
    plan.program = options.cli;
    plan.args = cliArgs;
    plan.extraEnv = {"NORVCOMM_PORT_DIR=" + portDir.string()};
    plan.workDir = scratch.string();
    // The JSON report arrives on standard output.
    plan.captureStdout = true;
    plan.logFile = (scratch / "cli.log").string();
    std::fprintf(stderr, "%d devices through one tindra-cli ...\n", options.devices);
    auto cli = ChildProcess::start(plan, error);
    if (!cli) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string json;
    // Reads until readLine returns nothing, putting back the line break. The output is drained
    // before wait(), because a child writing to a full pipe would block and never end.
    while (const auto line = cli->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::duration<double>(RunTimeout)))) {
        json += *line + "\n";
    }
    const ProcessUsage usage = cli->wait();
    // The devices must have ended before their transcripts and flash dumps are read below.
    for (Device& device : devices) {
        device.simulator->stop(5s);
    }

    // Output that is not valid JSON gives a null document and so an empty array. The size check on
    // allOk then fails the run, since there is at least one device.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    const QJsonArray reports = document[QStringLiteral("devices")].toArray();
    const double summarySeconds =
        document[QStringLiteral("summary")][QStringLiteral("seconds")].toDouble();
    // The program's start before its own clock, and its end after it, count for every device.
    const double overhead = std::max(0.0, usage.wallSeconds - summarySeconds);
    bool allOk = usage.exited && usage.exitCode == 0 && reports.size() == options.devices;
    const Device* slowest = nullptr;
    std::vector<double> recordWrites;
    int recordsWritten = 0;
    int recordsSpooled = 0;
    double noticedWorst = 0;
    // Bounded by both sizes, so a report list that is too short or too long stays within both
    // arrays.
    for (qsizetype i = 0; i < reports.size() && i < qsizetype(devices.size()); ++i) {
        Device& device = devices[std::size_t(i)];
        const QJsonObject report = reports[i].toObject();
        if (!options.record.empty()) {
            const QString record = report[QStringLiteral("record")].toString();
            recordsWritten += record == QLatin1String("written") ? 1 : 0;
            recordsSpooled += record == QLatin1String("spooled") ? 1 : 0;
            // A record that is missing or has another state fails the run; a spooled one passes
            // only with --record-may-spool.
            allOk = allOk && (record == QLatin1String("written") ||
                              (options.recordMaySpool && record == QLatin1String("spooled")));
            recordWrites.push_back(report[QStringLiteral("record_write_seconds")].toDouble());
        }
        noticedWorst =
            std::max(noticedWorst, report[QStringLiteral("noticed_after_end")].toDouble());
        device.result = report[QStringLiteral("result")].toString().toStdString();
        device.wallSeconds = report[QStringLiteral("finished_after")].toDouble() + overhead;
        std::vector<sim::TranscriptLine> lines;
        std::string transcriptError;
        if (sim::readTranscriptFile((device.dir / "transcript.txt").string(), lines,
                                    transcriptError)) {
            device.limit = computeLimit(lines, options.times);
        }
        device.dump = checkFlashDump((device.dir / "flash.hex").string(), BootStart);
        allOk = allOk && device.result == "OK" && device.dump.right;
        // The first device is taken whatever its ratio, so slowest is null only when there were no
        // reports. On a tie the earlier device stays.
        if (!slowest || device.ratio() > slowest->ratio()) {
            slowest = &device;
        }
    }

    const double cpu = usage.userSeconds + usage.systemSeconds;
    // CPU use per device as a share of one CPU: 2.4 s of CPU over 20 s of wall time with 16
    // devices is 0.0075, printed as 0.75%.
    const double cpuPerDevice =
        usage.wallSeconds > 0 ? cpu / usage.wallSeconds / options.devices : 0;
    std::printf("\n%d CPUs (%s), Linux %s, load %.2f at the start\n", machine.cpus,
                machine.cpuModel.c_str(), machine.kernel.c_str(), machine.loadAverage);
    std::printf("\n| port | result | wall s | limit s | wall/limit | flash |\n");
    std::printf("|---|---|---|---|---|---|\n");
    // Goes over all devices, so one without a report still gets a row, with an empty result and a
    // wall time of 0.
    for (const Device& device : devices) {
        std::printf("| %s | %s | %.2f | %.2f | %.3f | %s |\n", device.port.c_str(),
                    device.result.c_str(), device.wallSeconds, device.limit.totalSeconds(),
                    device.ratio(), device.dump.right ? "right" : "WRONG");
    }
    const double slowestRatio = slowest ? slowest->ratio() : 0;
    std::printf(
        "\n| tindra-cli, %d devices | wall s | slowest wall/limit | CPU s | CPU/wall per "
        "device | peak MiB |\n",
        options.devices);
    std::printf("|---|---|---|---|---|---|\n");
    std::printf(
        "| all at once | %.2f | %.3f (%s, target %.2f) | %.3f | %.2f%% (target %.1f%%) | "
        "%.1f |\n",
        usage.wallSeconds, slowestRatio, slowest ? slowest->port.c_str() : "-", SlowestRatioTarget,
        cpu, cpuPerDevice * 100, CpuPerDeviceTarget * 100, double(usage.peakRssKiB) / 1024.0);
    double recordMedian = 0;
    double recordWorst = 0;
    if (!recordWrites.empty()) {
        // The median and the worst value both rely on this order. Of three values the median is
        // the one at index 1; of four it is the mean of those at indexes 1 and 2.
        std::sort(recordWrites.begin(), recordWrites.end());
        const std::size_t n = recordWrites.size();
        recordMedian =
            n % 2 ? recordWrites[n / 2] : (recordWrites[n / 2 - 1] + recordWrites[n / 2]) / 2;
        recordWorst = recordWrites.back();
        std::printf(
            "\nrecord write per device: median %.2f ms, worst %.2f ms; %d written, %d spooled\n",
            recordMedian * 1000, recordWorst * 1000, recordsWritten, recordsSpooled);
    }
    // The reports hold seconds, hence the factor of 1000 here and in the line below.
    std::printf("worker's end noticed by the parent after at most %.1f ms\n", noticedWorst * 1000);
    // One line for scripts that compare runs.
    std::printf(
        "\nfigures: slowest_ratio=%.4f record_median_ms=%.3f record_worst_ms=%.3f "
        "noticed_worst_ms=%.1f records_written=%d records_spooled=%d\n",
        slowestRatio, recordMedian * 1000, recordWorst * 1000, noticedWorst * 1000, recordsWritten,
        recordsSpooled);
    // Both bounds are inclusive. Without any report the ratio is 0 and passes here, but allOk is
    // already false then, so the exit code still shows the failure.
    const bool onTarget = slowestRatio <= SlowestRatioTarget && cpuPerDevice <= CpuPerDeviceTarget;
    std::printf("\n%s; %s\n", allOk ? "every device OK, every flash right" : "SOME DEVICES FAILED",
                onTarget ? "targets met" : "TARGETS MISSED");

    std::error_code ignored;
    if (options.keep) {
        std::fprintf(stderr, "files kept in %s\n", scratch.c_str());
    } else {
        // A failed removal is ignored and does not change the exit code.
        fs::remove_all(scratch, ignored);
    }
    // Scripts get 0 only when every device succeeded and both targets were met; a slow but correct
    // run also returns 1.
    return allOk && onTarget ? 0 : 1;
}
