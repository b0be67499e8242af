#pragma once

#include <QDateTime>
#include <QIODevice>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <vector>

#include "StationModel.h"

// The slot's state as one event for a line's own systems: slot (number), name, location, state
// (stateKey), and what applies of device, serial, attempt, step, percent, rate (bytes/s), result,
// fix, seconds; time is added by the writer.
QJsonObject slotEvent(const SlotStatus& slot);

// --events: one JSON object per line, written and flushed as each slot changes its state or its
// step (not at each percent, which would drown the line's systems), with the time in UTC to the
// millisecond. The bridge notice is a line of its own: {"notice": ..., "time": ...}.
class StationEventWriter : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // Writes to `out`, which the caller keeps open for the writer's lifetime.
    StationEventWriter(const StationModel& model, QIODevice& out,
                       Clock clock = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);

private:
    void slotChanged(int index);
    void writeLine(QJsonObject object);

    struct Written {
        SlotState state = SlotState::Waiting;
        QString name;
        QString step;
        bool any = false;
    };

    const StationModel& Model;
    QIODevice& Out;
    Clock Now;
    std::vector<Written> LastWritten;
};
