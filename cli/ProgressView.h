#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <vector>

#include "DeviceRun.h"

// Progress of every device: one bar per device, redrawn in place, on a terminal; plain lines at
// each step and every quarter of the erase and the write when the output is a file or a pipe,
// so that logs stay readable.
class ProgressView : public QObject {
public:
    enum class Mode { Off, Bars, Lines };

    ProgressView(std::FILE* out, Mode mode, const std::vector<DeviceRun>& runs,
                 const QElapsedTimer& clock);

    // The device's state has changed; `newStep` when it has entered a step.
    void changed(std::size_t index, bool newStep);
    // Draws the final state.
    void finish();
    // A line for the person at the console above the bars (or among the lines); on stderr when
    // progress is off.
    void note(const QString& text);

private:
    void drawBars();
    QString barLine(const DeviceRun& run) const;
    void printLine(const DeviceRun& run, bool newStep, std::size_t index);

    std::FILE* Out;
    Mode ViewMode;
    const std::vector<DeviceRun>& Runs;
    const QElapsedTimer& Clock;
    QTimer Redraw;
    bool Drawn = false;
    std::vector<int> QuartersShown;
};

// What a device is doing in `step`, in words ("writing"); "starting" before its first step.
QString stepText(const std::optional<UpdateStep>& step);

// The end a device came to, as the progress and the report show it: its result text, or why
// it has none.
QString endText(const DeviceRun& run);

// kB per second over `milliseconds`; 0 before any time has passed.
double rateKBps(qint64 bytes, qint64 milliseconds);
