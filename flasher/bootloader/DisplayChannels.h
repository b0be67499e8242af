#pragma once

#include <QString>

// What the bootloader object may reach of the flasher's window: the log list, the port-state
// text (status panel 0), and through the main window the step text (status panel 1), the gauge,
// the result file and the request to end. The window implements these; tests use their own.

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
};
