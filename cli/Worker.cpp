#include "Worker.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>

#include <cstdio>
#include <vector>

#include "CliOptions.h"
#include "FirmwareImage.h"
#include "FlasherHost.h"
#include "HexFileCheck.h"
#include "LineRateLimit.h"
#include "Norvcomm.h"
#include "PortDiagnosis.h"
#include "StatusFile.h"
#include "UpdateRun.h"
#include "WorkerProtocol.h"

namespace {

const QString TrafficLog = QStringLiteral("NorvComm.log");

void send(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// The serial component's traffic log is one file in the working directory that every open
// of the port starts afresh; the worker gathers the pieces of the run into the file asked for.
class TrafficLogCollector {
public:
    explicit TrafficLogCollector(const QString& target) : Target(target) {
        if (!Target.isEmpty()) {
            QFile file(Target);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
    }

    bool wanted() const { return !Target.isEmpty(); }

    // Appends what the component logged since it last started its file.
    void collect() {
        if (Target.isEmpty()) {
            return;
        }
        QFile piece(TrafficLog);
        QFile out(Target);
        if (piece.open(QIODevice::ReadOnly) && out.open(QIODevice::Append)) {
            out.write(piece.readAll());
        }
        piece.close();
        QFile::remove(TrafficLog);
    }

private:
    QString Target;
};

// The host of the worker's update: what the bootloader object and the sequence report, turned
// into protocol lines for the parent.
class WorkerHost final : public FlasherHost {
public:
    // The step marks count from here; the parent learns when "here" was on this process's clock,
    // so that a record carries the device's own times, however late the parent reads them.
    explicit WorkerHost(TrafficLogCollector& log) : Log(log) {
        Clock.start();
        send(workerproto::started(QDateTime::currentMSecsSinceEpoch()));
    }

    TNorvComm* Comm = nullptr;
    // The text last handed to the result file.
    QByteArray Result;

    void WriteStatus(const char* text) override {
        ::WriteStatus(text);
        Result = text;
        send(workerproto::result(QString::fromLatin1(text)));
    }
    void Terminate() override { Ending = true; }
    bool Terminated() const override { return Ending; }
    // A step entered becomes a step line, each count a progress line; a failed command adds
    // nothing to what its step's last count said, and the result tells the rest.
    void progress(const StepProgress& report) override {
        if (!report.counted()) {
            enter(report.step);
        } else if (!report.failed) {
            if (report.step == UpdateStep::Write) {
                Written = report.done;
            }
            send(workerproto::progress(report.step, report.done, report.total));
        }
    }

    // Every opening of the port starts the component's traffic log afresh, the one after the
    // rate change included.
    void portOpened() override {
        if (Log.wanted() && Comm != nullptr) {
            Log.collect();
            Comm->SetLogState(true);
        }
        if (Comm != nullptr) {
            endSpan(false);
            Rate = Comm->BaudRate().toLong();
            ++Openings;
        }
    }
    void bootloaderFound(const BootloaderDetails& info) override {
        Version = info.versionText();
        BootStart = info.start;
        // From the opening at the new rate to here: the sync and the information exchange.
        endSpan(true);
    }
    // What crossed the line and, for an update that ended "OK", its line-rate limit; the bytes
    // written to the device out of `image`.
    void sendAccounts(const std::uint8_t* image) {
        endSpan(false);
        const qint64 limitUs =
            Result == status::OK ? qint64(lineRateLimitSeconds(Spans, Openings) * 1e6) : -1;
        send(workerproto::wire(Counted, limitUs));
        if (image != nullptr && Written > 0) {
            const QByteArray bytes =
                QByteArray::fromRawData(reinterpret_cast<const char*>(image), qsizetype(Written));
            send(workerproto::image(
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), Written));
        }
    }

private:
    void enter(UpdateStep step) {
        if (step == UpdateStep::Erase) {
            send(workerproto::info(Version, BootStart));
        }
        send(workerproto::step(step, Clock.elapsed()));
    }

    void endSpan(bool information) {
        if (Comm == nullptr) {
            return;
        }
        const qint64 now = Comm->BytesSent() + Comm->BytesReceived();
        if (now > Counted) {
            Spans.append({now - Counted, Rate, information});
        }
        Counted = now;
    }

    TrafficLogCollector& Log;
    QList<WireSpan> Spans;
    qint64 Counted = 0;
    long Rate = 0;
    int Openings = 0;
    qint64 Written = 0;
    QElapsedTimer Clock;
    bool Ending = false;
    QString Version;
    qint64 BootStart = 0;
};

}  // namespace

int runWorker(const CliOptions& options) {
    const QString port = options.ports.first();
    TrafficLogCollector log(options.logFile);
    WorkerHost host(log);

    std::vector<std::string> hexLines;
    if (!options.hexFile.isEmpty()) {
        // Checked in full by the parent; read again here, and refused as the flasher refuses a
        // bad image should it have changed since.
        const HexFileReport report = checkHexFile(options.hexFile.toStdString());
        hexLines = report.lines;
        if (!report.accepted()) {
            hexLines.clear();
        }
    }

    const bool external = !options.hexFile.isEmpty();
    // The bootloader object's timer and serial component belong to the owner, which outlives
    // the run.
    QObject owner;
    std::uint8_t* programImage = nullptr;
    UpdateRun run(&owner, host, nullptr, nullptr,
                  [&hexLines, external, &programImage](std::uint8_t* image) {
                      programImage = image;
                      if (!external) {
                          return LoadProgramImage(image);
                      }
                      if (hexLines.empty()) {
                          return false;
                      }
                      std::vector<const char*> lines;
                      for (const std::string& line : hexLines) {
                          lines.push_back(line.c_str());
                      }
                      return LoadProgramImage(image, lines.data(), int(lines.size()));
                  });
    host.Comm = run.bootloader().comm();

    const bool opened = run.open(port);
    if (!opened) {
        send(workerproto::reason(QString::fromStdString(
            openFailure(port.toStdString(), run.bootloader().comm()->SystemError()))));
    }
    // The same run as the flasher's: its first step finds a port that did not open.
    if (run.start()) {
        run.update();
    }
    // A port that went away or stopped taking bytes: the step's text says where, the system's
    // error what.
    if (opened && host.Result != status::OK && run.bootloader().comm()->SystemError() != 0) {
        send(workerproto::reason(QString::fromStdString(
            portFailure(port.toStdString(), run.bootloader().comm()->SystemError()))));
    }
    run.bootloader().comm()->SetLogState(false);
    log.collect();
    host.sendAccounts(programImage);

    return host.Result == status::OK ? 0 : 1;
}
