/*
 * Judges measured flasher runs against the limits in `target` and gives the outcome twice, as a
 * table on stdout and as a JSON document. The driver's BenchReport is only read here:
 * printReport() and writeReportJson() both walk the two single batches, the parallel batches and
 * the micro results, and share the ratios computed by MeasuredUpdate and Batch. Other functions
 * gather input for it: the machine's description, a UTC timestamp and the results parsed from a
 * Google Benchmark file. A failed run or missing benchmark is reported as such and gets no verdict
 * on its timing.
 */
#include "BenchReport.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

const char* mark(bool met) {
    return met ? "ok" : "MISSED";
}

// Brings a Google Benchmark time to nanoseconds, the unit of the targets: 1.5 with "ms" becomes
// 1,500,000. A value in any other unit, "ns" included, comes back unchanged.
double perOpNs(double value, const QString& unit) {
    if (unit == "ms") {
        return value * 1e6;
    }
    if (unit == "us") {
        return value * 1e3;
    }
    if (unit == "s") {
        return value * 1e9;
    }
    return value;
}

QJsonObject toJson(const UpdateLimit& limit) {
    QJsonArray rates;
    for (long rate : limit.rates) {
        // QJsonValue has no constructor for long, and without the cast the choice between its
        // number types would be ambiguous.
        rates.append(static_cast<qint64>(rate));
    }
    return QJsonObject{
        {"seconds", limit.totalSeconds()},
        {"wire_seconds", limit.wireSeconds},
        {"device_seconds", limit.deviceSeconds},
        {"wait_seconds", limit.waitSeconds},
        {"bytes_to_device", static_cast<qint64>(limit.bytesToDevice)},
        {"bytes_from_device", static_cast<qint64>(limit.bytesFromDevice)},
        {"erase_commands", limit.eraseCommands},
        {"write_commands", limit.writeCommands},
        {"rates", rates},
    };
}

// A child ended by a signal shows exit_code -1 and the signal's number; one that exited by itself
// shows signal 0.
QJsonObject toJson(const ProcessUsage& usage) {
    return QJsonObject{
        {"wall_seconds", usage.wallSeconds},
        {"user_seconds", usage.userSeconds},
        {"system_seconds", usage.systemSeconds},
        {"peak_rss_kib", static_cast<qint64>(usage.peakRssKiB)},
        {"exit_code", usage.exitCode},
        {"signal", usage.signal},
    };
}

QJsonObject toJson(const MeasuredUpdate& run) {
    QJsonObject object{
        {"device", run.device},
        {"ok", run.ok()},
        {"status", QString::fromStdString(run.status)},
        {"flasher", toJson(run.flasher)},
        {"simulator", toJson(run.simulator)},
        {"limit", toJson(run.limit)},
        {"wall_to_limit", run.ratio()},
        {"cpu_seconds", run.cpuSeconds()},
        {"cpu_share", run.cpuShare()},
        {"dump_right", run.dump.right},
        {"dump", QString::fromStdString(run.dump.detail)},
    };
    // The key is present only when there is an error, so a reader tests for the key, not for empty
    // text.
    if (!run.error.empty()) {
        object["error"] = QString::fromStdString(run.error);
    }
    return object;
}

QJsonObject toJson(const Batch& batch) {
    QJsonArray runs;
    for (const auto& run : batch.runs) {
        runs.append(toJson(run));
    }
    // Null for a batch without runs, which is then written with a ratio of 0.
    const MeasuredUpdate* slowest = batch.slowest();
    return QJsonObject{
        {"flasher", QString::fromStdString(batch.flavour)},
        {"devices", batch.devices},
        {"wall_seconds", batch.wallSeconds},
        {"slowest_wall_to_limit", slowest ? slowest->ratio() : 0.0},
        {"all_dumps_right", batch.allDumpsRight()},
        {"all_ok", batch.allOk()},
        {"runs", runs},
    };
}

// Gives a pointer into report.micro, good as long as that vector is not changed, or null when no
// result has this name.
const MicroResult* findMicro(const BenchReport& report, const std::string& name) {
    for (const auto& result : report.micro) {
        if (result.name == name) {
            return &result;
        }
    }
    return nullptr;
}

// A failed run prints its reason in place of the figures, because its times and ratios would say
// nothing about the targets. When `error` is empty the run was judged but not ok(), hence "wrong
// result".
void printRun(const char* label, const MeasuredUpdate& run) {
    if (!run.ok()) {
        std::printf("%-20s failed: %s; status \"%s\"; dump %s\n", label,
                    run.error.empty() ? "wrong result" : run.error.c_str(), run.status.c_str(),
                    run.dump.detail.c_str());
        return;
    }
    std::printf("%-20s %7.2f %8.2f %7.3f %-6s %7.3f %6.2f%% %-6s %8.1f  %s, dump %s\n", label,
                run.flasher.wallSeconds, run.limit.totalSeconds(), run.ratio(),
                mark(run.ratio() <= target::UpdateRatio), run.cpuSeconds(), run.cpuShare() * 100,
                mark(run.cpuShare() <= target::CpuShare), run.flasher.peakRssKiB / 1024.0,
                run.status.c_str(), run.dump.detail.c_str());
}

// `scale` is the number of nanoseconds in `unit` and serves both figures: with 1e6 and "ms",
// 1,500,000 ns prints as 1.500 against a target of 2. The verdict compares the unscaled
// nanoseconds, and a result exactly on the target counts as missed.
void printMicro(const BenchReport& report, const char* name, const char* label, double scale,
                const char* unit, double targetNs) {
    const MicroResult* result = findMicro(report, name);
    // Two cases end here: no result of that name, printed without a reason, and a result that
    // carries an error, printed after a colon.
    if (result == nullptr || !result->error.empty()) {
        std::printf("%-46s not measured%s%s\n", label, result ? ": " : "",
                    result ? result->error.c_str() : "");
        return;
    }
    std::printf("%-46s %9.3f %-3s (target < %g %s) %s\n", label, result->nsPerOp / scale, unit,
                targetNs / scale, unit, mark(result->nsPerOp < targetNs));
}

}  // namespace

// Wall time as a multiple of the limit: 10.5 s against a limit of 10 s gives 1.05. A limit of zero
// gives 0 in place of a division by zero.
double MeasuredUpdate::ratio() const {
    const double limitSeconds = limit.totalSeconds();
    return limitSeconds > 0 ? flasher.wallSeconds / limitSeconds : 0;
}

// The part of the wall time the flasher spent on a CPU: 0.6 s in a run of 30 s gives 0.02, printed
// as 2.00%. A run without wall time gives 0.
double MeasuredUpdate::cpuShare() const {
    return flasher.wallSeconds > 0 ? cpuSeconds() / flasher.wallSeconds : 0;
}

// An empty batch is not ok. std::all_of alone would answer true for it, and callers rely on a true
// answer to take runs.front().
bool Batch::allOk() const {
    return !runs.empty() && std::all_of(runs.begin(), runs.end(),
                                        [](const MeasuredUpdate& run) { return run.ok(); });
}

bool Batch::allDumpsRight() const {
    return !runs.empty() && std::all_of(runs.begin(), runs.end(),
                                        [](const MeasuredUpdate& run) { return run.dump.right; });
}

// Points into `runs`, so the result lasts only while that vector is unchanged. On equal ratios the
// earlier run stays, and an empty batch gives null.
const MeasuredUpdate* Batch::slowest() const {
    const MeasuredUpdate* slowest = nullptr;
    for (const auto& run : runs) {
        if (slowest == nullptr || run.ratio() > slowest->ratio()) {
            slowest = &run;
        }
    }
    return slowest;
}

// Covers whether the updates worked, not how fast they were: missed targets and micro-benchmark
// errors leave the answer alone. Both single batches must have a run, while an empty list of
// parallel batches takes nothing away.
bool BenchReport::allRunsOk() const {
    bool ok = ours.allOk() && deferred.allOk();
    for (const auto& batch : batches) {
        ok = ok && batch.allOk();
    }
    return ok;
}

// Reads what Linux publishes under /proc. A source that cannot be read leaves its field at the
// default, so the report is still made with an empty text or a load of 0.
Machine describeMachine() {
    Machine machine;
    machine.cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        // The file repeats this line for each logical CPU, so the first one is enough. In "model
        // name : X" the text starts two characters after the colon, past the space.
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            machine.cpuModel = colon == std::string::npos ? line : line.substr(colon + 2);
            break;
        }
    }
    utsname name{};
    if (uname(&name) == 0) {
        machine.kernel = std::string(name.sysname) + " " + name.release;
    }
    std::ifstream loadavg("/proc/loadavg");
    // The first number in the file is the one-minute average; the rest is left unread.
    loadavg >> machine.loadAverage;
    return machine;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The format yields twenty characters for a four-digit year, so the text and its terminator
    // fit.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Reduces the file to one result per benchmark name, in order of first appearance. Failures come
// back as an entry named "micro" with an error, so the returned vector is never empty.
std::vector<MicroResult> readMicroResults(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {MicroResult{"micro", 0, "no results at " + path}};
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    std::vector<MicroResult> results;
    for (const auto& entry : document.object().value("benchmarks").toArray()) {
        const QJsonObject object = entry.toObject();
        // With repetitions, the median stands for the benchmark; a single run stands for itself.
        const bool aggregate = object.value("run_type").toString() == "aggregate";
        // Of the aggregate entries only the median is used; the mean, the deviation and others are
        // passed over.
        if (aggregate && object.value("aggregate_name").toString() != "median") {
            continue;
        }
        const std::string name = object.value("run_name").toString().toStdString();
        auto known = std::find_if(results.begin(), results.end(),
                                  [&name](const MicroResult& r) { return r.name == name; });
        // Later repetitions are dropped and the first is kept until a median arrives to replace
        // it. Runs of 10, 12 and 11 followed by a median of 11 store 10, skip 12 and 11, then end
        // as 11.
        if (known != results.end() && !aggregate) {
            continue;
        }
        MicroResult result;
        result.name = name;
        if (object.value("error_occurred").toBool()) {
            result.error = object.value("error_message").toString().toStdString();
        }
        // CPU time: what the operation costs, without the waits for a core on a shared machine.
        result.nsPerOp =
            perOpNs(object.value("cpu_time").toDouble(), object.value("time_unit").toString());
        // Overwriting in place keeps one entry per name, which findMicro() needs because it stops
        // at the first match.
        if (known != results.end()) {
            *known = result;
        } else {
            results.push_back(result);
        }
    }
    // Text that is not JSON also ends here: Qt then gives an empty document, whose "benchmarks"
    // array has no entries.
    if (results.empty()) {
        results.push_back(MicroResult{"micro", 0, "no benchmarks in " + path});
    }
    return results;
}

// Prints single runs, then parallel batches, then micro-benchmarks, each with its targets. Nothing
// is returned; a missed target shows only as "MISSED" in the text.
void printReport(const BenchReport& report) {
    std::printf("\nMachine: %d CPUs, %s, %s, load %.2f; commit %s; %s\n", report.machine.cpus,
                report.machine.cpuModel.c_str(), report.machine.kernel.c_str(),
                report.machine.loadAverage, report.commit.c_str(), report.date.c_str());
    std::printf(
        "Device: boot start 0x%04X; erase %d ms per 16-page command, write %d ms per "
        "56-block command\n\n",
        report.bootStart, report.deviceTimes.eraseMs, report.deviceTimes.writeMs);

    std::printf("Full update (application running)\n");
    std::printf("%-20s %7s %8s %-14s %7s %-14s %8s  %s\n", "run", "wall s", "limit s", "wall/limit",
                "cpu s", "cpu/wall", "peak MiB", "result");
    const char* labels[] = {"rate change (ours)", "19200 throughout"};
    const Batch* singles[] = {&report.ours, &report.deferred};
    for (int i = 0; i < 2; ++i) {
        // A single update is held as a batch whose first run is the one shown. A batch that was
        // not run leaves its line out.
        if (!singles[i]->runs.empty()) {
            printRun(labels[i], singles[i]->runs.front());
        }
    }
    // allOk() is false for an empty batch, so both front() calls have a run to read. Walls of 40 s
    // and 120 s give 0.333, which meets the 0.40 target.
    if (report.ours.allOk() && report.deferred.allOk()) {
        const double share = report.ours.runs.front().flasher.wallSeconds /
                             report.deferred.runs.front().flasher.wallSeconds;
        std::printf("ours / 19200 throughout, wall: %.3f (target <= %.2f) %s\n", share,
                    target::OursToDeferred, mark(share <= target::OursToDeferred));
    }
    std::printf("targets: wall/limit <= %.2f, cpu/wall <= %.0f%%\n\n", target::UpdateRatio,
                target::CpuShare * 100);

    std::printf("Devices updated at once (one simulator and one flasher each)\n");
    std::printf("%-8s %12s %-24s %s\n", "devices", "batch wall s", "slowest wall/limit", "dumps");
    for (const auto& batch : report.batches) {
        // One failed run withdraws the timing verdict of the whole batch. The line gives the
        // number of failures but details only the first, in the order of `runs`.
        if (!batch.allOk()) {
            int failed = 0;
            const MeasuredUpdate* first = nullptr;
            for (const auto& run : batch.runs) {
                if (!run.ok()) {
                    ++failed;
                    first = first ? first : &run;
                }
            }
            std::printf("%-8d %d of %zu runs failed; device %d: %s, status \"%s\", dump %s\n",
                        batch.devices, failed, batch.runs.size(), first->device,
                        first->error.empty() ? "wrong result" : first->error.c_str(),
                        first->status.c_str(), first->dump.detail.c_str());
            continue;
        }
        const MeasuredUpdate* slowest = batch.slowest();
        const double ratio = slowest ? slowest->ratio() : 0;
        // "all right" can be fixed text: this point is reached only when every run is ok(), and
        // ok() includes a right dump.
        std::printf("%-8d %12.2f %7.3f %-16s %s\n", batch.devices, batch.wallSeconds, ratio,
                    mark(ratio <= target::BatchRatio), "all right");
    }
    std::printf("target: slowest wall/limit <= %.2f, every dump right\n\n", target::BatchRatio);

    std::printf("Micro-benchmarks (CPU time per operation, median of the repetitions)\n");
    // The names must match the "run_name" in the results file exactly, or the line reads "not
    // measured".
    printMicro(report, "HexLoadEmbeddedImage", "HEX load of the embedded image", 1e6, "ms",
               target::HexLoadNs);
    printMicro(report, "EncodeWorstCaseWriteFrame", "worst-case write frame encoding", 1e3, "us",
               target::FrameEncodeNs);
}

// Builds the whole document in memory before opening the file, so a file that cannot be opened
// costs nothing but the work. `error` is set only when the answer is false.
bool writeReportJson(const BenchReport& report, const std::string& path, std::string& error) {
    QJsonArray batches;
    for (const auto& batch : report.batches) {
        batches.append(toJson(batch));
    }
    QJsonArray micro;
    for (const auto& result : report.micro) {
        QJsonObject object{{"name", QString::fromStdString(result.name)},
                           {"ns_per_op", result.nsPerOp}};
        if (!result.error.empty()) {
            object["error"] = QString::fromStdString(result.error);
        }
        micro.append(object);
    }
    QJsonObject full{{"ours", toJson(report.ours)}, {"deferred_rate", toJson(report.deferred)}};
    // The same condition as in printReport(): without two good runs the key is left out, not
    // written as 0.
    if (report.ours.allOk() && report.deferred.allOk()) {
        full["ours_to_deferred_wall"] = report.ours.runs.front().flasher.wallSeconds /
                                        report.deferred.runs.front().flasher.wallSeconds;
    }
    // The targets are stored beside the results, so a saved report can be judged by the limits
    // that held when it was made.
    const QJsonObject root{
        {"machine", QJsonObject{{"cpus", report.machine.cpus},
                                {"cpu_model", QString::fromStdString(report.machine.cpuModel)},
                                {"kernel", QString::fromStdString(report.machine.kernel)},
                                {"load_average", report.machine.loadAverage}}},
        {"commit", QString::fromStdString(report.commit)},
        {"date", QString::fromStdString(report.date)},
        {"device", QJsonObject{{"boot_start", static_cast<qint64>(report.bootStart)},
                               {"erase_ms_per_command", report.deviceTimes.eraseMs},
                               {"write_ms_per_command", report.deviceTimes.writeMs}}},
        {"targets", QJsonObject{{"update_wall_to_limit", target::UpdateRatio},
                                {"cpu_share", target::CpuShare},
                                {"ours_to_deferred_wall", target::OursToDeferred},
                                {"batch_slowest_wall_to_limit", target::BatchRatio},
                                {"hex_load_ns", target::HexLoadNs},
                                {"frame_encode_ns", target::FrameEncodeNs}}},
        {"full_update", full},
        {"batches", batches},
        {"micro", micro},
    };
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = "cannot write " + path;
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    return true;
}
