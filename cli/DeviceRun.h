#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

#include "UpdateStep.h"

// One device's update as the parent sees it, built from its worker's messages.
struct DeviceRun {
    struct StepMark {
        UpdateStep step = UpdateStep::Open;
        qint64 workerMs = 0;  // since the worker started
    };

    QString port;
    std::optional<UpdateStep> step;  // the step in progress; none before the worker's first message
    QVector<StepMark> steps;
    qint64 stepStartedMs = 0;  // parent clock when the current step began
    qint64 done = 0;           // bytes erased or written in the current step
    qint64 total = 0;
    qint64 bytesErased = 0;
    qint64 bytesWritten = 0;
    QString version;
    qint64 bootStart = -1;  // none reported
    QString result;         // the flasher's result text; empty while running or when none came
    QString reason;         // why the port did not open, or why the worker gave no result
    bool finished = false;
    bool interrupted = false;    // stopped by the parent before its worker ended (Ctrl+C)
    qint64 finishedMs = 0;       // parent clock, since the invocation started
    QDateTime startedUtc;        // when the parent started the worker, by the parent's clock
    QDateTime endedUtc;          // when the parent saw it end
    QDateTime workerStartedUtc;  // the worker's own start, as it said; invalid when it said none
    qint64 wireBytes = 0;        // bytes on the line both ways, as the worker counted them
    qint64 limitUs = -1;         // the line-rate limit of an update that ended "OK"
    QByteArray imageSha256;      // of the bytes written (hex); empty when none were
    qint64 imageSize = 0;

    bool ok() const { return result == QLatin1String("OK"); }
    // Milliseconds of each step that ended, in order (the last mark, "done", ends the run).
    QVector<QPair<UpdateStep, qint64>> durations() const;
    qint64 workerMs() const { return steps.isEmpty() ? 0 : steps.last().workerMs; }
    // The update's start and end as the worker measured them: its own start time and its last
    // step mark. A worker that said nothing of its start leaves the parent's times.
    QDateTime updateStarted() const;
    QDateTime updateEnded() const;
};
