/*
 * Works out step durations and the update's start and end from the worker's marks.
 */
#include "DeviceRun.h"

QVector<QPair<UpdateStep, qint64>> DeviceRun::durations() const {
    QVector<QPair<UpdateStep, qint64>> out;
    // Marks at 0, 40 and 100 ms give 40 and 60.
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        out.append({steps[i].step, steps[i + 1].workerMs - steps[i].workerMs});
    }
    return out;
}

QDateTime DeviceRun::updateStarted() const {
    return workerStartedUtc.isValid() ? workerStartedUtc : startedUtc;
}

QDateTime DeviceRun::updateEnded() const {
    return workerStartedUtc.isValid() ? workerStartedUtc.addMSecs(workerMs()) : endedUtc;
}
