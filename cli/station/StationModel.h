#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

// A device is known by its USB bridge: vendor and product ids ("0403:6015") and the bridge's
// serial number, empty when the bridge has none.
struct DeviceIdentity {
    QString vendorProduct;
    QString serial;

    bool hasSerial() const { return !serial.isEmpty(); }
    // "0403:6015 serial A1B2", or "0403:6015 no serial".
    QString text() const;
    bool operator==(const DeviceIdentity&) const = default;
};

enum class SlotState {
    Waiting,      // nothing plugged in
    Updating,     // a worker is updating the device
    Ok,           // the update ended well
    Failed,       // the update ended with the flasher's error
    DoneAlready,  // updated well with this firmware before: left alone
    Unplugged,    // pulled out during the update
    Unusable,     // the port stays unusable: the reason and its fix
    Interrupted,  // the operator stopped the update
};

// The state in words, as the operator reads it ("done already").
QString stateWords(SlotState state);
// The state as the event lines key it ("done-already").
QString stateKey(SlotState state);

struct SlotStatus {
    QString location;  // the USB socket's location, e.g. "1-1.4"
    QString name;      // from the slots file, else the slot's number
    int number = 0;    // 1, 2, ... in the order the slots were added
    SlotState state = SlotState::Waiting;
    DeviceIdentity device;
    int attempt = 0;       // the device's update attempt today, from 1
    QString step;          // updating: what the worker does; unplugged: the step it was in
    int percent = -1;      // of the step, -1 when the step has no measure
    double rate = 0.0;     // bytes per second, 0 when unknown
    QString result;        // failed: the flasher's result text; unusable: the reason
    QString fix;           // unusable: what the operator can do about it
    double seconds = 0.0;  // ok and failed: how long the update took
};

// The day's counts. The yield is over the devices whose first attempt has come to an end; an
// attempt the operator interrupted does not count as the first.
struct DayCounts {
    int ok = 0;
    int failed = 0;
    int devices = 0;
    int judged = 0;
    int firstPass = 0;

    // First-pass yield, 0..1; none before any device's first attempt has ended.
    std::optional<double> firstPassYield() const;
};

// What the station shows: its slots and the day's counts, fed by the station's calls and read
// by every view, so that the terminal, the window and the event lines agree. Calls for a location
// no slot has add the slot first. No timers, no I/O.
class StationModel : public QObject {
    Q_OBJECT
public:
    explicit StationModel(QObject* parent = nullptr);

    // A slot for `location`, named `name` (empty: its number); renames a known slot. Returns the
    // slot's index.
    int addSlot(const QString& location, const QString& name = {});

    void deviceAppeared(const QString& location, const DeviceIdentity& device);
    void progress(const QString& location, const QString& step, int percent, double rate);
    void ended(const QString& location, bool ok, const QString& result, double seconds);
    void doneAlready(const QString& location, const DeviceIdentity& device);
    void unplugged(const QString& location);
    void unusable(const QString& location, const QString& reason, const QString& fix);
    void interrupted(const QString& location);
    // The device has been pulled out after its end: the slot waits for the next one.
    void pulled(const QString& location);

    const std::vector<SlotStatus>& slotList() const { return Slots; }
    const DayCounts& counts() const { return Counts; }
    // Set once, the first time a bridge without a serial number appears: the station cannot
    // tell its devices apart, so each plug-in counts as a new device.
    const QString& notice() const { return Notice; }

signals:
    void slotChanged(int index);
    void countsChanged();
    void noticeRaised(const QString& text);

private:
    struct DeviceDay {
        int attempts = 0;
        bool judged = false;
    };

    int indexOf(const QString& location);
    void change(int index);
    // The device's day, or none for a bridge that cannot be told apart.
    DeviceDay* dayOf(const DeviceIdentity& device);
    // The slot's attempt has come to an end: the first one to do so judges its device.
    void judge(const SlotStatus& slot, bool ok);

    std::vector<SlotStatus> Slots;
    QHash<QString, int> ByLocation;
    QHash<QString, DeviceDay> Days;
    DayCounts Counts;
    QString Notice;
};
