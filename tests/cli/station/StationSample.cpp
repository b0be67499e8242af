/*
 * Replays the events of a working station into the model: slots are added, devices appear,
 * progress follows and an ending or a fault settles each one. Slots are added before any event,
 * and in a fixed order, because the tests address them by index. The first slot gets no event at
 * all, so it stays in the waiting state.
 */
#include "StationSample.h"

void fillSample(StationModel& model) {
    const DeviceIdentity first{QStringLiteral("0403:6015"), QStringLiteral("A1B2C3")};
    model.addSlot(QStringLiteral("1-1.1"), QStringLiteral("left 1"));
    model.addSlot(QStringLiteral("1-1.2"), QStringLiteral("left 2"));
    for (const char* location : {"1-1.3", "1-1.4", "1-2.1", "1-2.2", "1-2.3", "1-2.4"}) {
        model.addSlot(QString::fromLatin1(location));
    }
    // The same identity fails, is pulled and comes back, so the run shown at 62% is the device's
    // attempt 2.
    model.deviceAppeared(QStringLiteral("1-1.2"), first);
    model.ended(QStringLiteral("1-1.2"), false, QStringLiteral("Error during writing"), 9.3);
    model.pulled(QStringLiteral("1-1.2"));
    model.deviceAppeared(QStringLiteral("1-1.2"), first);
    model.progress(QStringLiteral("1-1.2"), QStringLiteral("writing"), 62, 11400);

    model.deviceAppeared(QStringLiteral("1-1.3"),
                         {QStringLiteral("0403:6015"), QStringLiteral("D4E5F6")});
    model.ended(QStringLiteral("1-1.3"), true, QStringLiteral("Update OK"), 14.9);
    model.deviceAppeared(QStringLiteral("1-1.4"),
                         {QStringLiteral("10c4:ea60"), QStringLiteral("0001")});
    model.ended(QStringLiteral("1-1.4"), false, QStringLiteral("Error during writing"), 8.2);
    model.doneAlready(QStringLiteral("1-2.1"),
                      {QStringLiteral("0403:6015"), QStringLiteral("D4E5F0")});
    model.deviceAppeared(QStringLiteral("1-2.2"),
                         {QStringLiteral("0403:6015"), QStringLiteral("778899")});
    model.progress(QStringLiteral("1-2.2"), QStringLiteral("erasing"), 40, 0);
    model.unplugged(QStringLiteral("1-2.2"));
    model.unusable(QStringLiteral("1-2.3"), QStringLiteral("permission denied: /dev/ttyUSB6"),
                   QStringLiteral("add the user to the group dialout"));
    // A device with an empty serial makes the model raise its notice, which the window's header
    // test expects to find.
    model.deviceAppeared(QStringLiteral("1-2.4"), {QStringLiteral("1a86:7523"), QString()});
    model.progress(QStringLiteral("1-2.4"), QStringLiteral("writing"), 20, 9800);
    model.interrupted(QStringLiteral("1-2.4"));
}
