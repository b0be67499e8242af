/*
 * Updates several devices at once by running this same program once per port as a worker process
 * and turning the workers' output lines into one DeviceRun each. The HEX file, the ports, the
 * record target, the scratch directory and the spool are dealt with first, so that a refusal by
 * one of them returns before a worker starts. The workers then run side by side while the parent
 * waits in an event loop, where process signals and stop requests change the runs, the view and
 * the records. Reports and exit code are computed from the runs after the last worker has ended.
 */
#include "FlashCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "CliOptions.h"
#include "Console.h"
#include "DeviceRun.h"
#include "EventLoopWait.h"
#include "ExitCodes.h"
#include "FlashRecords.h"
#include "HexFileCheck.h"
#include "Output.h"
#include "PortDiagnosis.h"
#include "ProgressView.h"
#include "StopRequests.h"
#include "WorkerProtocol.h"

namespace {

// With JSON output `out` is stderr, so bars can still be drawn while stdout goes to a file.
ProgressView::Mode progressMode(const CliOptions& options, std::FILE* out) {
    if (options.quiet) {
        return ProgressView::Mode::Off;
    }
    return ShowsControlSequences(out) ? ProgressView::Mode::Bars : ProgressView::Mode::Lines;
}

// Runs the workers and keeps every DeviceRun up to date until all have ended.
class WorkerPool {
public:
    // Keeps references only: `runs`, `view` and `clock` must outlive the pool. `runs` must also
    // keep its size, since Processes and Pending are sized from it here and share its indexes.
    WorkerPool(std::vector<DeviceRun>& runs, ProgressView& view, const QElapsedTimer& clock)
        : Runs(runs), View(view), Clock(clock), Processes(runs.size()), Pending(runs.size()) {}

    // Called for each device as its worker ends, before the view shows it.
    std::function<void(const DeviceRun&)> OnEnded;

    void start(std::size_t index, const QString& directory, const QStringList& arguments) {
        Runs[index].startedUtc = QDateTime::currentDateTimeUtc();
        auto process = std::make_unique<QProcess>();
        process->setProgram(QCoreApplication::applicationFilePath());
        process->setArguments(arguments);
        process->setWorkingDirectory(directory);
        // Messages are read from stdout alone, so other text of the worker cannot mix with them
        // here. The file goes away with the scratch directory.
        process->setStandardErrorFile(QDir(directory).filePath(QStringLiteral("worker.err")));
        // The parent alone decides when an update stops: a Ctrl+C at the console must not reach
        // the workers, which would cut every device off in the middle of a command.
#ifdef Q_OS_WIN
        process->setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#else
        // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
        // A process group of its own keeps the worker out of the terminal's foreground group,
        // which is the one that gets Ctrl+C.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
        QProcess* p = process.get();
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [this, index] { read(index); });
        QObject::connect(
            p, &QProcess::finished, p,
            [this, index](int code, QProcess::ExitStatus status) { ended(index, code, status); });
        QObject::connect(p, &QProcess::errorOccurred, p, [this, index](QProcess::ProcessError e) {
            // QProcess emits no finished() after a failed start, so the run has to be closed here.
            // A crash or a kill raises errorOccurred too, but finished() follows and ended() deals
            // with it.
            if (e == QProcess::FailedToStart) {
                Runs[index].reason =
                    QStringLiteral("the worker did not start: ") + Processes[index]->errorString();
                finish(index);
            }
        });
        // Stored and counted before start(), because a failed start may be reported from within
        // that call: the handler then reads Processes[index] and finish() lowers Running.
        Processes[index] = std::move(process);
        ++Running;
        p->start();
    }

    void wait() {
        waitInEventLoop([this] { return Running == 0; });
    }

    int running() const {
        return Running;
    }

    // Ends every worker still running; each of their devices is reported as interrupted in the
    // step it was in.
    void stopNow() {
        for (std::size_t index = 0; index < Runs.size(); ++index) {
            DeviceRun& run = Runs[index];
            if (run.finished || !Processes[index]) {
                continue;
            }
            // Provisional until the worker's end is seen: ended() reads the output still waiting
            // and takes the mark back when a result is in it. The reason set next keeps ended()
            // from describing the kill as an abnormal end.
            run.interrupted = true;
            run.reason = QStringLiteral("interrupted while ") + stepText(run.step);
            // kill() does not wait. Running falls only when finished() arrives, so wait() still
            // covers the stopped workers.
            Processes[index]->kill();
        }
    }

private:
    void read(std::size_t index) {
        QProcess& process = *Processes[index];
        // A read can bring part of a line or several lines. Complete ones are taken off the front
        // and the rest stays for the next call: with "ab" pending and "c\nde" arriving, "abc" is
        // parsed and "de" stays. A line that does not parse is skipped.
        Pending[index] += process.readAllStandardOutput();
        QByteArray& pending = Pending[index];
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (const auto message = workerproto::parse(line)) {
                apply(index, *message);
            }
        }
    }

    void apply(std::size_t index, const workerproto::Message& message) {
        DeviceRun& run = Runs[index];
        using Kind = workerproto::Message::Kind;
        bool newStep = false;
        switch (message.kind) {
            case Kind::Started:
                run.workerStartedUtc = QDateTime::fromMSecsSinceEpoch(message.first, Qt::UTC);
                break;
            case Kind::Step:
                // Two clocks are kept apart: the mark holds the worker's own time, so durations do
                // not grow when the parent reads late, while stepStartedMs below is the parent's
                // time.
                run.steps.append({message.step, message.first});
                run.step = message.step;
                run.stepStartedMs = Clock.elapsed();
                // The counts belong to one step; without the reset a new step would begin with the
                // numbers of the one before.
                run.done = 0;
                run.total = 0;
                newStep = true;
                break;
            case Kind::Progress:
                run.done = message.first;
                run.total = message.second;
                // Kept separately because the next step resets `done`, while the report needs both
                // numbers at the end. Each message carries the count so far, so it replaces the
                // old value instead of being added.
                if (message.step == UpdateStep::Erase) {
                    run.bytesErased = run.done;
                } else if (message.step == UpdateStep::Write) {
                    run.bytesWritten = run.done;
                }
                break;
            case Kind::Info:
                run.version = message.text;
                run.bootStart = message.first;
                break;
            case Kind::Reason:
                run.reason = message.text;
                break;
            case Kind::Result:
                run.result = message.text;
                break;
            case Kind::Wire:
                run.wireBytes = message.first;
                run.limitUs = message.second;
                break;
            case Kind::Image:
                run.imageSha256 = message.text.toLatin1();
                run.imageSize = message.first;
                break;
        }
        View.changed(index, newStep);
    }

    void ended(std::size_t index, int code, QProcess::ExitStatus status) {
        // The last lines may still be unread when the process ends, and the checks below depend on
        // whether a result is among them. It has to come before finish(), which hands the run to
        // the records.
        read(index);
        DeviceRun& run = Runs[index];
        if (!run.result.isEmpty()) {
            // The worker ended by itself before it was stopped: its result stands.
            run.interrupted = false;
        }
        // A reason already given, by the worker or by stopNow(), is kept. Only an end without
        // result or reason gets a text here, such as "the worker ended with code 3 and no result".
        if (run.result.isEmpty() && run.reason.isEmpty()) {
            run.reason =
                status == QProcess::CrashExit
                    ? QStringLiteral("the worker ended abnormally")
                    : QStringLiteral("the worker ended with code %1 and no result").arg(code);
        }
        finish(index);
    }

    void finish(std::size_t index) {
        DeviceRun& run = Runs[index];
        // A run is counted down once, whichever signal closes it; a second decrement could let
        // wait() return while another worker is still running.
        if (run.finished) {
            return;
        }
        run.finished = true;
        run.finishedMs = Clock.elapsed();
        run.endedUtc = QDateTime::currentDateTimeUtc();
        // Called before the count drops, so the records have taken the last device by the time
        // wait() can return. The run is complete at this point, end times included.
        if (OnEnded) {
            OnEnded(run);
        }
        // Lowered before the wake-up, so that the wait finds the new count when it tests its
        // condition again.
        --Running;
        wakeEventLoopWait();
        View.changed(index, false);
    }

    std::vector<DeviceRun>& Runs;
    ProgressView& View;
    const QElapsedTimer& Clock;
    std::vector<std::unique_ptr<QProcess>> Processes;
    // For each worker, the bytes received after its last complete line.
    std::vector<QByteArray> Pending;
    // Workers started and not yet finished; only finish() lowers it.
    int Running = 0;
};

// Unknown values of the fixed fields appear as null, so their keys are present for each device.
// The keys "noticed_after_end", "error" and "interrupted" are added only where they apply.
QJsonObject deviceJson(const DeviceRun& run) {
    QJsonObject durations;
    for (const auto& [step, ms] : run.durations()) {
        durations.insert(QString::fromLatin1(stepName(step)), double(ms) / 1000.0);
    }
    // The time of the last mark, not a sum of the steps: marks at 10 and 50 ms give a step of 0.04
    // s and a total of 0.05 s. Without marks it is 0.
    durations.insert(QStringLiteral("total"), double(run.workerMs()) / 1000.0);
    QJsonObject device{
        {QStringLiteral("port"), run.port},
        {QStringLiteral("result"), run.result.isEmpty() ? QJsonValue() : QJsonValue(run.result)},
        {QStringLiteral("ok"), run.ok()},
        {QStringLiteral("seconds"), durations},
        {QStringLiteral("bytes_erased"), double(run.bytesErased)},
        {QStringLiteral("bytes_written"), double(run.bytesWritten)},
        {QStringLiteral("bootloader_version"),
         run.version.isEmpty() ? QJsonValue() : QJsonValue(run.version)},
        {QStringLiteral("bootloader_start"),
         run.bootStart < 0 ? QJsonValue() : QJsonValue(double(run.bootStart))},
        {QStringLiteral("finished_after"), double(run.finishedMs) / 1000.0},
    };
    if (run.workerStartedUtc.isValid()) {
        // How long after the worker's last step the parent saw its end: what a slow reader of
        // the workers' lines would show.
        device.insert(QStringLiteral("noticed_after_end"),
                      double(run.updateEnded().msecsTo(run.endedUtc)) / 1000.0);
    }
    if (!run.reason.isEmpty()) {
        device.insert(QStringLiteral("error"), run.reason);
    }
    if (run.interrupted) {
        device.insert(QStringLiteral("interrupted"), true);
    }
    return device;
}

// The time shown is the parent's, counted from the start of the invocation and not of the worker:
// 12345 ms prints as "12.3 s".
QString resultLine(const DeviceRun& run) {
    QString line = run.port + QStringLiteral(": ") + endText(run) +
                   QStringLiteral(" (%1 s)").arg(double(run.finishedMs) / 1000.0, 0, 'f', 1);
    if (!run.reason.isEmpty() && !run.interrupted) {
        line += QStringLiteral("\n  ") + run.reason;
    }
    return line + u'\n';
}

// The HEX file checked in full before anything is sent: its absolute path in `hexPath` (empty for
// the built-in firmware), or the exit code of a refused file.
std::optional<int> acceptHexFile(const CliOptions& options, QString& hexPath) {
    if (options.hexFile.isEmpty()) {
        return std::nullopt;
    }
    const HexFileReport report = checkHexFile(options.hexFile.toStdString());
    if (!report.accepted()) {
        print(stderr, QStringLiteral("tindra-cli: bad HEX file, nothing was sent: %1\n")
                          .arg(QString::fromStdString(report.errorText())));
        return exitcode::BadHexFile;
    }
    // Each worker runs in its own scratch directory, where a relative path would lead elsewhere.
    hexPath = QFileInfo(options.hexFile).absoluteFilePath();
    return std::nullopt;
}

// Every named port checked without opening it; the exit code when any is unusable.
std::optional<int> checkPorts(const CliOptions& options) {
    bool portsUsable = true;
    std::vector<std::string> names;
    for (const QString& port : options.ports) {
        names.push_back(port.toStdString());
    }
    // Goes through all ports before returning, so that one run names each problem found. A single
    // unusable port also holds back the devices on the good ones.
    for (const PortProblem& problem : diagnosePorts(names)) {
        if (problem.kind != PortProblem::Kind::None) {
            print(stderr,
                  QStringLiteral("tindra-cli: %1\n").arg(QString::fromStdString(problem.message)));
            portsUsable = false;
        }
    }
    if (portsUsable) {
        return std::nullopt;
    }
    print(stderr, QStringLiteral("tindra-cli: nothing was sent to any device\n"));
    return exitcode::PortUnavailable;
}

// The record target, when one is named, checked before any device is touched; the exit code
// when it cannot be used.
std::optional<int> openRecords(const CliOptions& options, FlashRecords& records) {
    // Having no target is not a failure: the run goes on with `records` unopened, and the later
    // calls on it are made all the same.
    if (FlashRecords::targetText(options).isEmpty()) {
        return std::nullopt;
    }
    QString error;
    if (!records.open(options, &error)) {
        print(stderr, QStringLiteral("tindra-cli: %1\ntindra-cli: nothing was sent to any device\n")
                          .arg(error));
        return exitcode::RecordTarget;
    }
    print(stderr, records.openingText());
    return std::nullopt;
}

QString updatesText(int count) {
    return count == 1 ? QStringLiteral("1 update") : QStringLiteral("%1 updates").arg(count);
}

// One worker per port, each in a directory of its own under `scratch`, until all have ended.
//
// Stopping, one rule: a stopped update leaves its device erased, so the first Ctrl+C starts no
// new device and lets the running updates finish; a second Ctrl+C, Ctrl+Break, SIGTERM or SIGHUP
// stops them now. A closing Windows console stops them too, and since Windows ends the process
// a few seconds later, the records then go to the spool only.
void runWorkers(const CliOptions& options, const QString& hexPath, const QString& scratch,
                std::vector<DeviceRun>& runs, FlashRecords& records, const QElapsedTimer& clock) {
    // In JSON mode the document has stdout to itself, so progress and notes go to stderr.
    std::FILE* progressOut = options.json ? stderr : stdout;
    ProgressView view(progressOut, progressMode(options, progressOut), runs, clock);
    WorkerPool pool(runs, view, clock);
    // Set before the first start(), since a worker that cannot start may end within that call.
    pool.OnEnded = [&records](const DeviceRun& run) { records.deviceEnded(run); };
    bool finishing = false;
    bool closing = false;
    // The handler refers to the pool, the view and the flags above. Being declared after them,
    // `stops` is destroyed before them.
    StopRequests stops([&](StopRequest request) {
        // Only the first Interrupt stops here. With three updates running it notes "finishing 3
        // updates" and returns; the second one finds `finishing` set and goes on to stopNow(), as
        // the other requests do at once.
        if (request == StopRequest::Interrupt && !finishing) {
            finishing = true;
            view.note(QStringLiteral("tindra-cli: finishing %1; Ctrl+C again to stop them now")
                          .arg(updatesText(pool.running())));
            return;
        }
        if (request == StopRequest::Closing) {
            closing = true;
            // Has to precede stopNow(): the killed workers' ends reach deviceEnded() later, and
            // their records must then already be limited to the spool.
            records.spoolOnly();
        }
        const int stopped = pool.running();
        if (stopped > 0) {
            view.note(QStringLiteral("tindra-cli: stopping %1 now").arg(updatesText(stopped)));
        }
        pool.stopNow();
    });
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const QString& port = runs[i].port;
        // Must exist before start(), which makes it the worker's working directory and places
        // worker.err in it.
        QDir(scratch).mkdir(port);
        QStringList arguments{QString::fromLatin1(WorkerCommand), QStringLiteral("--port"), port};
        if (!hexPath.isEmpty()) {
            arguments << QStringLiteral("--hex") << hexPath;
        }
        if (!options.logFile.isEmpty()) {
            // One log for each port: "run.log" and port COM3 give "run.log.COM3". It is made
            // absolute against the parent's directory for the same reason as the HEX file's path.
            arguments << QStringLiteral("--log")
                      << QFileInfo(options.logFile + u'.' + port).absoluteFilePath();
        }
        pool.start(i, QDir(scratch).filePath(port), arguments);
    }
    pool.wait();
    view.finish();
    records.finish();
    if (closing) {
        // After readyToEnd() the system may end the process at any moment, before ConsoleSession's
        // destructor or the final report. The records are therefore finished and the console is
        // put back first.
        RestoreConsole();
        stops.readyToEnd();
    }
}

// The report on stdout as one JSON document: every device with its record's fields, and the
// summary.
void printJsonReport(const std::vector<DeviceRun>& runs, const FlashRecords& records,
                     const QString& hexPath, int failed, int interrupted, int exitCode,
                     const QElapsedTimer& clock) {
    QJsonArray devices;
    for (const DeviceRun& run : runs) {
        QJsonObject device = deviceJson(run);
        const QJsonObject added = records.deviceJson(run);
        for (auto field = added.begin(); field != added.end(); ++field) {
            // insert() replaces an existing value, so a field from the records wins over one of
            // the same name from the run. The summary below is merged in the same way.
            device.insert(field.key(), field.value());
        }
        devices.append(device);
    }
    QJsonObject summary{
        {QStringLiteral("devices"), int(runs.size())},
        {QStringLiteral("ok"), int(runs.size()) - failed},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("interrupted"), interrupted},
        {QStringLiteral("seconds"), double(clock.elapsed()) / 1000.0},
        {QStringLiteral("hex_file"), hexPath.isEmpty() ? QJsonValue() : QJsonValue(hexPath)},
        {QStringLiteral("exit_code"), exitCode},
    };
    const QJsonObject recordSummary = records.summaryJson();
    for (auto field = recordSummary.begin(); field != recordSummary.end(); ++field) {
        summary.insert(field.key(), field.value());
    }
    const QJsonObject document{{QStringLiteral("devices"), devices},
                               {QStringLiteral("summary"), summary}};
    print(stdout, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
}

// The report on stdout as text: a line for each device (and of a bridge that is not the kit's)
// and the count of those that ended "OK".
void printTextReport(const std::vector<DeviceRun>& runs, const FlashRecords& records, int failed,
                     int interrupted) {
    QString text;
    for (const DeviceRun& run : runs) {
        text += resultLine(run);
        if (const QString foreign = records.foreignBridgeText(run); !foreign.isEmpty()) {
            text += QStringLiteral("  ") + foreign + u'\n';
        }
    }
    // With three devices, one of them interrupted and the others good, this gives "2 of 3
    // device(s) OK, 1 interrupted".
    text += QStringLiteral("%1 of %2 device(s) OK").arg(int(runs.size()) - failed).arg(runs.size());
    if (interrupted > 0) {
        text += QStringLiteral(", %1 interrupted").arg(interrupted);
    }
    text += u'\n';
    print(stdout, text);
}

}  // namespace

int runFlash(const CliOptions& options) {
    // Started before the checks, so the times reported for the devices and for the whole run
    // include them.
    QElapsedTimer clock;
    clock.start();

    QString hexPath;
    if (const auto refused = acceptHexFile(options, hexPath)) {
        return *refused;
    }
    if (const auto unusable = checkPorts(options)) {
        return *unusable;
    }
    FlashRecords records(options, hexPath);
    if (const auto unusable = openRecords(options, records)) {
        return *unusable;
    }
    // Removed with its contents when this function returns, which is after runWorkers() has seen
    // the workers end.
    QTemporaryDir scratch(QDir::temp().filePath(QStringLiteral("tindra-cli-XXXXXX")));
    if (!scratch.isValid()) {
        print(stderr, QStringLiteral("tindra-cli: cannot create a scratch directory: %1\n")
                          .arg(scratch.errorString()));
        return exitcode::Internal;
    }

    // In the order of the command line, which both reports keep whatever the order in which the
    // devices end.
    std::vector<DeviceRun> runs(std::size_t(options.ports.size()));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i].port = options.ports.at(qsizetype(i));
    }
    QString spoolError;
    // The last point at which the run can be refused; once past it, workers are started and the
    // run leads to a report.
    if (!records.devicesStarting(runs, &spoolError)) {
        print(stderr, QStringLiteral("tindra-cli: %1\ntindra-cli: nothing was sent to any device\n")
                          .arg(spoolError));
        return exitcode::RecordTarget;
    }
    runWorkers(options, hexPath, scratch.path(), runs, records, clock);

    int failed = 0;
    int interrupted = 0;
    for (const DeviceRun& run : runs) {
        // An interrupted run has no result, so it counts as failed too: one good, one failed and
        // one interrupted device give failed 2 and interrupted 1.
        failed += run.ok() ? 0 : 1;
        interrupted += run.interrupted ? 1 : 0;
    }
    // The first condition that holds decides. A lost record gives RecordLost even when all devices
    // ended "OK", and a device cut off as well turns that into Interrupted.
    const int exitCode = interrupted > 0      ? exitcode::Interrupted
                         : records.lost() > 0 ? exitcode::RecordLost
                         : failed == 0        ? exitcode::AllOk
                                              : exitcode::DevicesFailed;
    if (options.json) {
        printJsonReport(runs, records, hexPath, failed, interrupted, exitCode, clock);
    } else {
        printTextReport(runs, records, failed, interrupted);
    }
    print(stderr, records.summaryText());
    return exitCode;
}
