#pragma once

#include <QString>

#include <cstdint>

// What the bootloader object may reach of its host: the log list, the port-state text (status
// panel 0), and through the host the step text (status panel 1), the gauge, the result file and
// the request to end. Beside these display channels it reports the same events as data, for a
// host that reports rather than shows (the command line's worker). The flasher's window, the
// worker, the soak bench and the bootloader tests implement it.

class LogList {
public:
    virtual ~LogList() = default;
    virtual void addLine(const QString& line) = 0;
};

class TextTarget {
public:
    virtual ~TextTarget() = default;
    virtual void setText(const QString& text) = 0;
};

// The bootloader's information answer, as far as it is interpreted.
struct BootloaderDetails {
    std::uint16_t blockSize = 0;
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::uint32_t start = 0;

    // "1.02": the form the log line and the command line's report share.
    QString versionText() const {
        return QString::asprintf("%01u.%02u", unsigned{versionMajor}, unsigned{versionMinor});
    }
};

// Bytes erased or written so far in a transfer step, and the bytes the step covers in all.
struct TransferProgress {
    enum class Step { Erase, Write };
    Step step = Step::Erase;
    std::int64_t done = 0;
    std::int64_t total = 0;
};

class FlasherHost {
public:
    virtual ~FlasherHost() = default;
    // Result file, one of the texts in ResultTexts.h; the caller asks the program to end right
    // after.
    virtual void WriteStatus(const char* text) = 0;
    // Ask the program to end; the current operation runs on until it checks Terminated().
    virtual void Terminate() = 0;
    virtual bool Terminated() const = 0;
    // Status panel 1.
    virtual void setStepText(const QString& text) = 0;
    virtual void setGaugeMaximum(int maximum) = 0;
    virtual void setGaugePosition(int position) = 0;
    virtual int gaugePosition() const = 0;

    // The data beside the display channels; a host that only shows may leave them alone.
    // The port opened (at start-up, and again after the rate change).
    virtual void portOpened() {}
    // The information answer was read and its CRC is good (its start address not yet checked).
    virtual void bootloaderFound(const BootloaderDetails&) {}
    // At the start of erase and write and after every acknowledged command.
    virtual void transferProgress(const TransferProgress&) {}
};
