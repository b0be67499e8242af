/*
 * Writes the model's changes as JSON lines. The model's signals start it: slotChanged() looks the
 * slot up, compares it with what was last written for that index, and passes slotEvent()'s object
 * to writeLine(), which adds the time. Notices go straight to writeLine(). Slots added before the
 * writer is connected get a line only at their next change.
 */
#include "StationEvents.h"

#include <QFileDevice>
#include <QJsonDocument>

QJsonObject slotEvent(const SlotStatus& slot) {
    QJsonObject event{{QStringLiteral("slot"), slot.number},
                      {QStringLiteral("name"), slot.name},
                      {QStringLiteral("location"), slot.location},
                      {QStringLiteral("state"), stateKey(slot.state)}};
    if (!slot.device.vendorProduct.isEmpty()) {
        event.insert(QStringLiteral("device"), slot.device.vendorProduct);
        event.insert(QStringLiteral("serial"), slot.device.serial);
    }
    if (slot.attempt > 0) {
        event.insert(QStringLiteral("attempt"), slot.attempt);
    }
    if (!slot.step.isEmpty()) {
        event.insert(QStringLiteral("step"), slot.step);
    }
    // 0 is a real measure and is written; only -1, no measure, is left out.
    if (slot.percent >= 0) {
        event.insert(QStringLiteral("percent"), slot.percent);
    }
    if (slot.rate > 0) {
        event.insert(QStringLiteral("rate"), qRound64(slot.rate));
    }
    if (!slot.result.isEmpty()) {
        event.insert(QStringLiteral("result"), slot.result);
    }
    if (!slot.fix.isEmpty()) {
        event.insert(QStringLiteral("fix"), slot.fix);
    }
    // Other states have no duration, and a 0 here would read as one.
    if (slot.state == SlotState::Ok || slot.state == SlotState::Failed) {
        event.insert(QStringLiteral("seconds"), slot.seconds);
    }
    return event;
}

StationEventWriter::StationEventWriter(const StationModel& model, QIODevice& out, Clock clock,
                                       QObject* parent)
    : QObject(parent), Model(model), Out(out), Now(std::move(clock)) {
    connect(&model, &StationModel::slotChanged, this, &StationEventWriter::slotChanged);
    connect(&model, &StationModel::noticeRaised, this, [this](const QString& text) {
        writeLine(QJsonObject{{QStringLiteral("notice"), text}});
    });
}

void StationEventWriter::slotChanged(int index) {
    const SlotStatus& slot = Model.slotList()[std::size_t(index)];
    // The model may gain slots at any time but never drops or reorders them, so an index keeps
    // meaning the same slot and growing is enough.
    if (LastWritten.size() < Model.slotList().size()) {
        LastWritten.resize(Model.slotList().size());
    }
    Written& last = LastWritten[std::size_t(index)];
    // A step going from 10 to 11 percent matches and writes nothing, while a rename does write.
    // `any` keeps a fresh entry's default values from passing for a line already written.
    if (last.any && last.state == slot.state && last.name == slot.name && last.step == slot.step) {
        return;
    }
    last = Written{slot.state, slot.name, slot.step, true};
    writeLine(slotEvent(slot));
}

void StationEventWriter::writeLine(QJsonObject object) {
    object.insert(QStringLiteral("time"), Now().toUTC().toString(Qt::ISODateWithMs));
    // Compact JSON has no line breaks of its own and escapes those within strings, so each object
    // stays on one line.
    Out.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    if (auto* file = qobject_cast<QFileDevice*>(&Out)) {
        file->flush();
    }
}
