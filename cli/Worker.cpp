#include "Worker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Bootloadercomm.h"
#include "CliOptions.h"
#include "DisplayChannels.h"
#include "FirmwareImage.h"
#include "FrameCodec.h"
#include "HexFileCheck.h"
#include "Norvcomm.h"
#include "PortDiagnosis.h"
#include "StatusFile.h"
#include "UpdateSequence.h"
#include "WorkerProtocol.h"

namespace {

constexpr int PageBytes = 64;
constexpr qint64 WriteCommandBytes = 56 * 64;
const QString VersionLine = QStringLiteral("Bootloader version ");
const QString TrafficLog = QStringLiteral("NorvComm.log");

void send(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

const char* stepName(UpdateSequence::Step step) {
    switch (step) {
        case UpdateSequence::Step::Probe:
            return "probe";
        case UpdateSequence::Step::LoadImage:
            return "load";
        case UpdateSequence::Step::Activate:
            return "activate";
        case UpdateSequence::Step::Erase:
            return "erase";
        case UpdateSequence::Step::Write:
            return "write";
        case UpdateSequence::Step::Done:
            break;
    }
    return "done";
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

// What the flasher's window shows, turned into protocol lines for the parent.
class WorkerHost final : public FlasherHost, public LogList, public TextTarget {
public:
    explicit WorkerHost(TrafficLogCollector& log) : Log(log) { Clock.start(); }

    TNorvComm* Comm = nullptr;
    const NorvBootloader* Bootloader = nullptr;
    const std::uint8_t* Image = nullptr;
    // The text last handed to the result file.
    QByteArray Result;

    void WriteStatus(const char* text) override {
        ::WriteStatus(text);
        Result = text;
        send(workerproto::result(QString::fromLatin1(text)));
    }
    void Terminate() override { Ending = true; }
    bool Terminated() const override { return Ending; }
    void setStepText(const QString&) override {}
    void setGaugeMaximum(int maximum) override {
        Maximum = maximum;
        if (Current == UpdateSequence::Step::Write && Bootloader != nullptr) {
            // Set once the reset vector has moved: the image end is final, and every write
            // command carries a whole 3584 bytes.
            const qint64 end = Bootloader->findImageEnd(Image);
            WriteTotal = (end + WriteCommandBytes - 1) / WriteCommandBytes * WriteCommandBytes;
        }
    }
    void setGaugePosition(int position) override {
        const int previous = Position;
        Position = position;
        if (Current == UpdateSequence::Step::Erase) {
            report(qint64(Maximum - position) * PageBytes, qint64(Maximum) * PageBytes);
        } else if (Current == UpdateSequence::Step::Write && position > previous) {
            // The gauge counts the blocks of acknowledged commands; it drops back to 0 at the end.
            report(qint64(position) * PageBytes, WriteTotal);
        }
    }
    int gaugePosition() const override { return Position; }

    void addLine(const QString& line) override {
        if (line.startsWith(VersionLine)) {
            Version = line.mid(VersionLine.size());
        }
    }

    // Port state: "COMn active" after every opening of the port, the one after the rate change
    // included.
    void setText(const QString& text) override {
        if (Log.wanted() && Comm != nullptr && text.endsWith(QLatin1String(" active")) &&
            !text.endsWith(QLatin1String("not active"))) {
            Log.collect();
            Comm->SetLogState(true);
        }
    }

    void enter(UpdateSequence::Step step, const NorvBootloader& bootloader) {
        Current = step;
        if (step == UpdateSequence::Step::Erase) {
            send(workerproto::info(Version, bootloader.BootStart));
        }
        send(workerproto::step(stepName(step), Clock.elapsed()));
    }

    void enterOpen() { send(workerproto::step("open", Clock.elapsed())); }

private:
    void report(qint64 done, qint64 total) {
        if (done != LastDone || total != LastTotal) {
            LastDone = done;
            LastTotal = total;
            send(workerproto::progress(done, total));
        }
    }

    TrafficLogCollector& Log;
    QElapsedTimer Clock;
    bool Ending = false;
    UpdateSequence::Step Current = UpdateSequence::Step::Probe;
    int Maximum = 100;
    int Position = 0;
    qint64 WriteTotal = 0;
    qint64 LastDone = -1;
    qint64 LastTotal = -1;
    QString Version;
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

    // The buffers are lent to the bootloader object and its parts belong to the owner: both
    // outlive it.
    QObject owner;
    std::vector<std::uint8_t> txBuffer(TxBufferSize);
    std::vector<std::uint8_t> rxBuffer(RxBufferSize);
    std::vector<std::uint8_t> programImage(ProgramImageSize);
    NorvBootloader bootloader(&owner, &host);
    host.Comm = bootloader.comm();
    host.Bootloader = &bootloader;
    host.Image = programImage.data();
    bootloader.InfoList = &host;
    bootloader.setStatusTarget(&host);
    bootloader.setTxBuffer(txBuffer.data(), int(txBuffer.size()));
    bootloader.setRxBuffer(rxBuffer.data(), int(rxBuffer.size()));

    const bool external = !options.hexFile.isEmpty();
    UpdateSequence sequence(bootloader, host, [&hexLines, external](std::uint8_t* image) {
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
    sequence.OnStep = [&host, &bootloader](UpdateSequence::Step step) {
        host.enter(step, bootloader);
    };

    host.enterOpen();
    bootloader.setBaudRate(QStringLiteral("19200"));
    bootloader.setPort(port);
    if (!bootloader.getCommStat().Active) {
        const PortProblem problem = diagnosePort(port.toStdString());
        send(workerproto::reason(
            problem.message.empty()
                ? port + QStringLiteral(": the port did not open (another program may hold it)")
                : QString::fromStdString(problem.message)));
    }
    // The same run as the flasher's: its first step finds a port that did not open.
    if (sequence.start()) {
        sequence.update(programImage.data());
    }
    bootloader.comm()->SetLogState(false);
    log.collect();

    return host.Result == status::OK ? 0 : 1;
}
