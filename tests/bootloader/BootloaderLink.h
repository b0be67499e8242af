#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Bootloadercomm.h"
#include "DeviceSim.h"

// Readable failure messages for text comparisons.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Stands in for the flasher window: records every line, text, gauge change and result.
class RecordingHost final : public FlasherHost, public LogList, public TextTarget {
public:
    void addLine(const QString& line) override { Log << line; }
    void setText(const QString& text) override { PortTexts << text; }
    void WriteStatus(const char* text) override { Results << QString::fromUtf8(text); }
    void Terminate() override { Ending = true; }
    bool Terminated() const override { return Ending; }
    void setStepText(const QString& text) override { StepTexts << text; }
    void setGaugeMaximum(int maximum) override {
        Maximum = maximum;
        Maxima.push_back(maximum);
    }
    // Records what was asked; keeps the position inside [0, maximum] as the window's gauge does.
    void setGaugePosition(int position) override {
        Positions.push_back(position);
        Position = std::clamp(position, 0, Maximum);
    }
    int gaugePosition() const override { return Position; }

    QStringList Log;
    QStringList PortTexts;
    QStringList StepTexts;
    QStringList Results;
    std::vector<int> Maxima;
    std::vector<int> Positions;
    bool Ending = false;

private:
    int Maximum = 100;
    int Position = 0;
};

// The bootloader object wired up the way the flasher window wires it.
struct Link {
    Link();

    // Records 19200 and opens the simulated device's port, as the flasher does at start-up.
    bool open(const DeviceSim& sim);
    // Bootloader mode, 57600, synchronised, information read: what activateBootloader does,
    // without the one-second break. For a device started in its bootloader.
    bool enterBootloader();

    QObject Owner;
    RecordingHost Host;
    std::vector<std::uint8_t> Tx;
    std::vector<std::uint8_t> Rx;
    NorvBootloader Boot{&Owner, &Host};
};

// The `what` ("<kind> [args]") of every transcript line in direction `dir` that starts with
// `kind`.
std::vector<std::string> wire(const DeviceSim& sim, const std::string& dir,
                              const std::string& kind);
