/*
 * Keeps the slots and the day's counts. Each call names a location, which indexOf() turns into an
 * index, adding a slot if needed; the call then changes the slot and emits slotChanged(), at which
 * views read the model back. An attempt starts with deviceAppeared(), may get progress(), and
 * closes with ended(), unplugged() or interrupted(), which do nothing unless the slot is updating.
 * deviceAppeared(), doneAlready() and unusable() take effect in any state.
 */
#include "StationModel.h"

QString DeviceIdentity::text() const {
    return vendorProduct +
           (hasSerial() ? QStringLiteral(" serial ") + serial : QStringLiteral(" no serial"));
}

QString stateWords(SlotState state) {
    switch (state) {
        case SlotState::Waiting:
            return QStringLiteral("waiting");
        case SlotState::Updating:
            return QStringLiteral("updating");
        case SlotState::Ok:
            return QStringLiteral("OK");
        case SlotState::Failed:
            return QStringLiteral("failed");
        case SlotState::DoneAlready:
            return QStringLiteral("done already");
        case SlotState::Unplugged:
            return QStringLiteral("unplugged");
        case SlotState::Unusable:
            return QStringLiteral("unusable");
        case SlotState::Interrupted:
            return QStringLiteral("interrupted");
    }
    return {};
}

QString stateKey(SlotState state) {
    switch (state) {
        case SlotState::Ok:
            return QStringLiteral("ok");
        case SlotState::DoneAlready:
            return QStringLiteral("done-already");
        // For the other states the words are also the key, so rewording them in stateWords()
        // changes the event lines too.
        default:
            return stateWords(state);
    }
}

// With 8 devices judged and 6 of them passed at first, this is 0.75. No value, instead of 0, tells
// "nothing judged yet" from "none passed".
std::optional<double> DayCounts::firstPassYield() const {
    if (judged == 0) {
        return std::nullopt;
    }
    return double(firstPass) / double(judged);
}

namespace {

// Nothing in the slot but the slot itself.
void emptySlot(SlotStatus& slot) {
    // Starting from a new SlotStatus also resets fields added later: the state goes to Waiting and
    // percent to -1.
    SlotStatus empty;
    empty.location = slot.location;
    empty.name = slot.name;
    empty.number = slot.number;
    slot = empty;
}

}  // namespace

StationModel::StationModel(QObject* parent) : QObject(parent) {}

int StationModel::addSlot(const QString& location, const QString& name) {
    const auto known = ByLocation.constFind(location);
    if (known != ByLocation.cend()) {
        SlotStatus& slot = Slots[std::size_t(*known)];
        // An empty name gives a known slot its number back as its name. indexOf() calls addSlot()
        // only for unknown locations, so it never undoes a given name.
        const QString newName = name.isEmpty() ? QString::number(slot.number) : name;
        if (slot.name != newName) {
            slot.name = newName;
            emit slotChanged(*known);
        }
        return *known;
    }
    SlotStatus slot;
    slot.location = location;
    // The number is the index plus one: the third slot has number 3 and index 2.
    slot.number = int(Slots.size()) + 1;
    slot.name = name.isEmpty() ? QString::number(slot.number) : name;
    Slots.push_back(slot);
    const int index = slot.number - 1;
    ByLocation.insert(location, index);
    emit slotChanged(index);
    return index;
}

// May grow Slots and so move its elements: call it before taking a reference to a slot, as the
// methods below do.
int StationModel::indexOf(const QString& location) {
    const auto known = ByLocation.constFind(location);
    return known != ByLocation.cend() ? *known : addSlot(location);
}

// Creates the day's entry on first use, under a key such as "0403:6015 A1B2". The pointer goes
// into the hash and holds only until the next insertion, so use it at once and do not store it.
StationModel::DeviceDay* StationModel::dayOf(const DeviceIdentity& device) {
    if (!device.hasSerial()) {
        return nullptr;
    }
    return &Days[device.vendorProduct + u' ' + device.serial];
}

void StationModel::deviceAppeared(const QString& location, const DeviceIdentity& device) {
    const int index = indexOf(location);
    SlotStatus& slot = Slots[std::size_t(index)];
    DeviceDay* day = dayOf(device);
    // Has to be read before the attempt is counted below, which would make each device look known.
    const bool newDevice = day == nullptr || day->attempts == 0;
    slot.state = SlotState::Updating;
    slot.device = device;
    // A device plugged in a second time gets attempt 2 and is not counted as new; one without a
    // serial number is on attempt 1 every time.
    slot.attempt = day != nullptr ? ++day->attempts : 1;
    slot.step.clear();
    slot.percent = -1;
    slot.rate = 0.0;
    slot.result.clear();
    slot.fix.clear();
    slot.seconds = 0.0;
    // A non-empty Notice doubles as the mark that it has been raised, so later bridges without a
    // serial number do not repeat it.
    if (!device.hasSerial() && Notice.isEmpty()) {
        Notice = QStringLiteral(
                     "The USB bridge %1 has no serial number: its devices cannot be told apart, "
                     "so each one plugged in counts as a new device.")
                     .arg(device.vendorProduct);
        emit noticeRaised(Notice);
    }
    emit slotChanged(index);
    if (newDevice) {
        ++Counts.devices;
        emit countsChanged();
    }
}

void StationModel::progress(const QString& location, const QString& step, int percent,
                            double rate) {
    const int index = indexOf(location);
    SlotStatus& slot = Slots[std::size_t(index)];
    if (slot.state != SlotState::Updating) {
        return;  // a late report after the end
    }
    // A repeated report emits nothing, which spares the views a redraw.
    if (slot.step == step && slot.percent == percent && slot.rate == rate) {
        return;
    }
    slot.step = step;
    slot.percent = percent;
    slot.rate = rate;
    emit slotChanged(index);
}

// Counts each device with a serial number once. If it fails and then passes, judged stays 1 and
// firstPass 0, although failed and ok are each 1. Without a serial number there is no entry to
// remember it by, so every ended attempt is judged.
void StationModel::judge(const SlotStatus& slot, bool ok) {
    DeviceDay* day = dayOf(slot.device);
    if (day != nullptr) {
        if (day->judged) {
            return;
        }
        day->judged = true;
    }
    ++Counts.judged;
    if (ok) {
        ++Counts.firstPass;
    }
}

void StationModel::ended(const QString& location, bool ok, const QString& result, double seconds) {
    const int index = indexOf(location);
    SlotStatus& slot = Slots[std::size_t(index)];
    if (slot.state != SlotState::Updating) {
        return;
    }
    slot.state = ok ? SlotState::Ok : SlotState::Failed;
    slot.result = result;
    slot.seconds = seconds;
    judge(slot, ok);
    // These count attempts, not devices, so a retry adds to them again.
    ++(ok ? Counts.ok : Counts.failed);
    emit slotChanged(index);
    emit countsChanged();
}

void StationModel::doneAlready(const QString& location, const DeviceIdentity& device) {
    const int index = indexOf(location);
    SlotStatus& slot = Slots[std::size_t(index)];
    // Also sets the attempt to 0: a device left alone has none, and the counts stay as they are.
    emptySlot(slot);
    slot.state = SlotState::DoneAlready;
    slot.device = device;
    emit slotChanged(index);
}

void StationModel::unplugged(const QString& location) {
    const int index = indexOf(location);
    SlotStatus& slot = Slots[std::size_t(index)];
    if (slot.state != SlotState::Updating) {
        return;
    }
    // The step is kept, since it tells where the update broke off. Counts.failed stays the same;
    // only the yield can change.
    slot.state = SlotState::Unplugged;
    slot.percent = -1;
    slot.rate = 0.0;
    // Pulled out in its update: the device's first attempt did not pass.
    const int judgedBefore = Counts.judged;
    judge(slot, false);
    emit slotChanged(index);
    // A device judged on an earlier attempt leaves the counts alone, so there is nothing to
    // announce.
    if (Counts.judged != judgedBefore) {
        emit countsChanged();
    }
}

void StationModel::unusable(const QString& location, const QString& reason, const QString& fix) {
    const int index = indexOf(location);
    SlotStatus& slot = Slots[std::size_t(index)];
    emptySlot(slot);
    slot.state = SlotState::Unusable;
    slot.result = reason;
    slot.fix = fix;
    emit slotChanged(index);
}

void StationModel::interrupted(const QString& location) {
    const int index = indexOf(location);
    SlotStatus& slot = Slots[std::size_t(index)];
    if (slot.state != SlotState::Updating) {
        return;
    }
    // Not the device's doing: its next attempt may still pass first.
    slot.state = SlotState::Interrupted;
    // judge() is not called, but the attempt stays counted: the next one is attempt 2 and can
    // still raise firstPass.
    slot.percent = -1;
    slot.rate = 0.0;
    emit slotChanged(index);
}

void StationModel::pulled(const QString& location) {
    const int index = indexOf(location);
    SlotStatus& slot = Slots[std::size_t(index)];
    // A waiting slot has nothing to clear, and a device pulled during its update is reported
    // through unplugged(), which keeps the step and judges the attempt.
    if (slot.state == SlotState::Waiting || slot.state == SlotState::Updating) {
        return;
    }
    emptySlot(slot);
    emit slotChanged(index);
}
