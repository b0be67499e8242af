#pragma once

#include <QString>

#include <cstdint>

#include "BootloaderSteps.h"
#include "UpdateStep.h"

// What the bootloader object and the update sequence may reach of their host: the log list, the
// port-state text (status panel 0), and through the host the update's progress, the result file
// and the request to end. Progress goes to the host as data only: the flasher's window makes its
// gauge and step text of it (ProgressDisplay), the command line's worker its protocol lines. The
// window, the worker, the soak bench and the bootloader tests implement it.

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
struct BootloaderDetails : InformationAnswer {
    // "1.02": the form the log line and the command line's report share.
    QString versionText() const {
        return QString::asprintf("%01u.%02u", unsigned{versionMajor}, unsigned{versionMinor});
    }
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
    // The one progress channel: a step entered, and the counts within erase and write.
    virtual void progress(const StepProgress& report) = 0;

    // Details for a host that reports them; a host that only shows may leave them alone.
    // The port opened (at start-up, and again after the rate change).
    virtual void portOpened() {}
    // The information answer was read and its CRC is good (its start address not yet checked).
    virtual void bootloaderFound(const BootloaderDetails&) {}
};
