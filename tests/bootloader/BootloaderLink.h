#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceSim.h"
#include "FlasherHost.h"
#include "ProgressDisplay.h"
#include "UpdateRun.h"

// Readable failure messages for text comparisons.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Stands in for the flasher window: records every line, text, gauge change and result, as the
// window shows the progress reports, and the data reported.
class RecordingHost final : public FlasherHost,
                            public LogList,
                            public TextTarget,
                            public ProgressPanel {
public:
    void addLine(const QString& line) override { Log << line; }
    void setText(const QString& text) override { PortTexts << text; }
    void WriteStatus(const char* text) override { Results << QString::fromUtf8(text); }
    void Terminate() override { Ending = true; }
    bool Terminated() const override { return Ending; }
    void setStepText(const QString& text) override { StepTexts << text; }
    void setGaugeMaximum(int maximum) override { Maxima.push_back(maximum); }
    void setGaugePosition(int position) override { Positions.push_back(position); }
    void portOpened() override { ++PortOpenings; }
    void bootloaderFound(const BootloaderDetails& info) override { Found.push_back(info); }
    // The counts as "erase DONE of TOTAL", and what the window shows of every report.
    void progress(const StepProgress& report) override {
        if (report.counted() && !report.failed) {
            Progress.push_back(std::string(stepName(report.step)) + ' ' +
                               std::to_string(report.done) + " of " + std::to_string(report.total));
        }
        showProgress(report, *this);
    }

    QStringList Log;
    QStringList PortTexts;
    QStringList StepTexts;
    QStringList Results;
    std::vector<int> Maxima;
    std::vector<int> Positions;
    int PortOpenings = 0;
    std::vector<BootloaderDetails> Found;
    std::vector<std::string> Progress;
    bool Ending = false;
};

// The bootloader object of an update put together as the flasher's window puts it, driven step
// by step.
struct Link {
    Link();

    // Records 19200 and opens the simulated device's port, as the flasher does at start-up.
    bool open(const DeviceSim& sim);
    // Bootloader mode, 57600, synchronised, information read: what activateBootloader does,
    // without the one-second break. For a device started in its bootloader.
    bool enterBootloader();

    QObject Owner;
    RecordingHost Host;
    UpdateRun Run;
    NorvBootloader& Boot;
    std::vector<std::uint8_t>& Rx;
};

// The `what` ("<kind> [args]") of every transcript line in direction `dir` that starts with
// `kind`.
std::vector<std::string> wire(const DeviceSim& sim, const std::string& dir,
                              const std::string& kind);
