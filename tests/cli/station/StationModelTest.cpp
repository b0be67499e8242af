/*
 * Drives a StationModel through the calls a station makes while devices come and go, and checks
 * the slots, the day's counts, the notice and the signals. A slot goes from waiting to updating
 * when a device appears, then to an end state, and back to waiting when the device is pulled.
 * Attempts belong to the device and not to the slot, so they outlast a pull and a move to another
 * socket. The parameterized test replays short sequences of such calls, each on a fresh model, and
 * compares the totals.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "StationModel.h"

namespace {

const QString Loc = QStringLiteral("1-1.4");
const DeviceIdentity DeviceA{QStringLiteral("0403:6015"), QStringLiteral("A1B2")};
const DeviceIdentity DeviceB{QStringLiteral("0403:6015"), QStringLiteral("C3D4")};
// The null serial leaves nothing to tell one such bridge from the next, which the counts and the
// notice both depend on.
const DeviceIdentity NoSerial{QStringLiteral("1a86:7523"), QString()};

// Returns a reference to the entry and no copy, so a test can hold it and see later calls change
// it; no slot should be added meanwhile, as that could move the entries. Throwing makes a missing
// location fail the test.
const SlotStatus& slotAt(const StationModel& model, const QString& location = Loc) {
    for (const SlotStatus& slot : model.slotList()) {
        if (slot.location == location) {
            return slot;
        }
    }
    throw std::runtime_error("no such slot");
}

TEST(StationSlots, AreNumberedInOrderFirstSeenAndNamedFromTheSlotsFile) {
    StationModel model;
    QSignalSpy changes(&model, &StationModel::slotChanged);
    // The return value is an index from 0, whereas the slot's number counts from 1.
    EXPECT_EQ(model.addSlot(QStringLiteral("1-1.1"), QStringLiteral("left")), 0);
    model.deviceAppeared(QStringLiteral("1-1.2"), DeviceA);  // an unknown location adds its slot
    // A known location gives its old index back and adds nothing; without a name the slot drops
    // "left" and is called by its number, "1".
    EXPECT_EQ(model.addSlot(QStringLiteral("1-1.1")), 0);    // renamed to its number
    ASSERT_EQ(model.slotList().size(), 2u);
    EXPECT_EQ(model.slotList()[0].name, QStringLiteral("1"));
    EXPECT_EQ(model.slotList()[1].name, QStringLiteral("2"));
    EXPECT_EQ(model.slotList()[1].number, 2);
    EXPECT_EQ(model.slotList()[1].state, SlotState::Updating);
    EXPECT_EQ(changes.count(), 4);  // added, added, the device, renamed
    model.addSlot(QStringLiteral("1-1.1"));
    EXPECT_EQ(changes.count(), 4) << "no change, no signal";
}

TEST(StationSlots, TakeEachCallsStateWithWhatItCarries) {
    StationModel model;
    model.deviceAppeared(Loc, DeviceA);
    model.progress(Loc, QStringLiteral("writing"), 40, 12000);
    // Held through the whole test: each check below reads the state left by the latest call.
    const SlotStatus& slot = slotAt(model);
    EXPECT_EQ(slot.state, SlotState::Updating);
    EXPECT_EQ(slot.device, DeviceA);
    EXPECT_EQ(slot.attempt, 1);
    EXPECT_EQ(slot.step, QStringLiteral("writing"));
    EXPECT_EQ(slot.percent, 40);
    EXPECT_EQ(slot.rate, 12000);

    model.ended(Loc, false, QStringLiteral("Error during writing"), 8.5);
    EXPECT_EQ(slot.state, SlotState::Failed);
    EXPECT_EQ(slot.result, QStringLiteral("Error during writing"));
    EXPECT_EQ(slot.seconds, 8.5);
    model.progress(Loc, QStringLiteral("writing"), 90, 12000);  // late: ignored
    EXPECT_EQ(slot.state, SlotState::Failed);
    EXPECT_EQ(slot.percent, 40);

    // Pulling empties the slot, but the model still remembers the device, so the next appearance
    // of DeviceA is attempt 2 and not 1.
    model.pulled(Loc);
    EXPECT_EQ(slot.state, SlotState::Waiting);
    EXPECT_TRUE(slot.device.vendorProduct.isEmpty());
    EXPECT_TRUE(slot.result.isEmpty());
    EXPECT_EQ(slot.attempt, 0);

    model.deviceAppeared(Loc, DeviceA);
    EXPECT_EQ(slot.attempt, 2);
    EXPECT_TRUE(slot.step.isEmpty()) << "a new attempt starts without the last one's step";
    model.progress(Loc, QStringLiteral("erasing"), 10, 0);
    model.unplugged(Loc);
    EXPECT_EQ(slot.state, SlotState::Unplugged);
    EXPECT_EQ(slot.step, QStringLiteral("erasing")) << "the step it was pulled out in";

    // The attempt that ended unplugged was counted too: one failed, one unplugged, so this is the
    // third.
    model.pulled(Loc);
    model.deviceAppeared(Loc, DeviceA);
    model.progress(Loc, QStringLiteral("writing"), 5, 1000);
    model.interrupted(Loc);
    EXPECT_EQ(slot.state, SlotState::Interrupted);
    EXPECT_EQ(slot.attempt, 3);

    model.pulled(Loc);
    // No update starts here, so the slot shows the device with attempt 0.
    model.doneAlready(Loc, DeviceB);
    EXPECT_EQ(slot.state, SlotState::DoneAlready);
    EXPECT_EQ(slot.device, DeviceB);
    EXPECT_EQ(slot.attempt, 0);

    // Comes without a pull before it, so the call itself has to clear DeviceB from the slot.
    model.unusable(Loc, QStringLiteral("permission denied: /dev/ttyUSB0"),
                   QStringLiteral("add the user to the group dialout"));
    EXPECT_EQ(slot.state, SlotState::Unusable);
    EXPECT_EQ(slot.result, QStringLiteral("permission denied: /dev/ttyUSB0"));
    EXPECT_EQ(slot.fix, QStringLiteral("add the user to the group dialout"));
    EXPECT_TRUE(slot.device.vendorProduct.isEmpty());
}

TEST(StationSlots, EndsOnlyWhatIsUpdatingAndWaitsOnlyAfterAnEnd) {
    StationModel model;
    model.addSlot(Loc);
    // The spies are attached after addSlot, so its signal isn't in the counts below.
    QSignalSpy changes(&model, &StationModel::slotChanged);
    QSignalSpy counts(&model, &StationModel::countsChanged);
    // The slot is still waiting, so these four calls must neither change it nor emit a signal.
    model.ended(Loc, true, QStringLiteral("OK"), 1.0);
    model.unplugged(Loc);
    model.interrupted(Loc);
    model.pulled(Loc);
    EXPECT_EQ(slotAt(model).state, SlotState::Waiting);
    model.deviceAppeared(Loc, DeviceA);
    model.pulled(Loc);  // pulled out while updating is unplugged, which the station says
    EXPECT_EQ(slotAt(model).state, SlotState::Updating);
    // Six calls were made since the spies were attached, and only deviceAppeared changed anything.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(counts.count(), 1);  // the new device
}

// One call of a day's sequence.
using Step = std::function<void(StationModel&)>;

// Captures copies, because the step runs long after the arguments of this call are gone.
Step appear(const DeviceIdentity& device, const QString& location = Loc) {
    return [=](StationModel& m) { m.deviceAppeared(location, device); };
}
Step end(bool ok, const QString& location = Loc) {
    return [=](StationModel& m) {
        m.ended(location, ok, ok ? QStringLiteral("OK") : QStringLiteral("Error"), 3.0);
    };
}
Step pull(const QString& location = Loc) {
    return [=](StationModel& m) { m.pulled(location); };
}
Step unplug() {
    return [](StationModel& m) { m.unplugged(Loc); };
}
Step interrupt() {
    return [](StationModel& m) { m.interrupted(Loc); };
}
Step done(const DeviceIdentity& device) {
    return [=](StationModel& m) { m.doneAlready(Loc, device); };
}

// One sequence and its outcome. The expected counts are written in the order ok, failed, devices,
// judged, firstPass; lastAttempt is the attempt shown at Loc when the steps are over.
struct DayCase {
    const char* name;
    std::vector<Step> steps;
    DayCounts expected;
    int lastAttempt;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of DayCase;
// a failure then shows the case's name.
void PrintTo(const DayCase& day, std::ostream* out) {
    *out << day.name;
}

class StationDay : public testing::TestWithParam<DayCase> {};

// Every sequence has to touch Loc, even if it also uses Other, since slotAt throws for a slot that
// was never added.
TEST_P(StationDay, CountsAndFirstPassYield) {
    StationModel model;
    for (const Step& step : GetParam().steps) {
        step(model);
    }
    const DayCounts& counts = model.counts();
    const DayCounts& expected = GetParam().expected;
    EXPECT_EQ(counts.ok, expected.ok);
    EXPECT_EQ(counts.failed, expected.failed);
    EXPECT_EQ(counts.devices, expected.devices);
    EXPECT_EQ(counts.judged, expected.judged);
    EXPECT_EQ(counts.firstPass, expected.firstPass);
    EXPECT_EQ(slotAt(model).attempt, GetParam().lastAttempt);
}

const QString Other = QStringLiteral("1-1.5");

// ok and failed count ended updates, while devices, judged and firstPass count devices. FailThenOk
// thus gives 1 ok and 1 failed but 1 device, judged by its first result, so firstPass stays 0.
// Unplugging spoils the first pass without counting as failed; an interruption leaves the device
// unjudged, so its second attempt can still be a first pass. Without a serial, each appearance is
// a new device: 2 devices, last attempt 1. The lambda's names become part of the test names, so
// they must be unique and without blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StationDay,
    testing::Values(
        DayCase{"FirstPassOk", {appear(DeviceA), end(true)}, {1, 0, 1, 1, 1}, 1},
        DayCase{"FailThenOk",
                {appear(DeviceA), end(false), pull(), appear(DeviceA), end(true)},
                {1, 1, 1, 1, 0},
                2},
        DayCase{"DoneAlreadyNotCountedTwice",
                {appear(DeviceA), end(true), pull(), done(DeviceA)},
                {1, 0, 1, 1, 1},
                0},
        DayCase{"DoneAlreadyFromAnotherDayIsNoDeviceOfToday", {done(DeviceA)}, {0, 0, 0, 0, 0}, 0},
        DayCase{"UnpluggedIsNotFirstPass",
                {appear(DeviceA), unplug(), pull(), appear(DeviceA), end(true)},
                {1, 0, 1, 1, 0},
                2},
        DayCase{"InterruptedDoesNotJudge",
                {appear(DeviceA), interrupt(), pull(), appear(DeviceA), end(true)},
                {1, 0, 1, 1, 1},
                2},
        DayCase{"StillUpdatingIsNotJudged", {appear(DeviceA)}, {0, 0, 1, 0, 0}, 1},
        DayCase{"TwoDevicesInTwoSlots",
                {appear(DeviceA), appear(DeviceB, Other), end(false, Other), end(true)},
                {1, 1, 2, 2, 1},
                1},
        DayCase{"DeviceMovedToAnotherSlotKeepsItsAttempts",
                {appear(DeviceA, Other), end(false, Other), appear(DeviceA), end(true)},
                {1, 1, 1, 1, 0},
                2},
        DayCase{"BridgeWithoutSerialIsANewDeviceEachTime",
                {appear(NoSerial), end(false), pull(), appear(NoSerial), end(true)},
                {1, 1, 2, 2, 1},
                1}),
    [](const testing::TestParamInfo<DayCase>& info) { return std::string(info.param.name); });

TEST(StationCounts, YieldIsTheShareOfJudgedDevices) {
    // With no device judged there is no share to give, so the result is empty and not 0.
    EXPECT_FALSE(DayCounts{}.firstPassYield().has_value());
    // 3 first passes among 4 judged devices give 0.75.
    const DayCounts counts{3, 1, 4, 4, 3};
    EXPECT_DOUBLE_EQ(*counts.firstPassYield(), 0.75);
}

TEST(StationNotice, IsRaisedOnceForABridgeWithoutSerial) {
    StationModel model;
    QSignalSpy notices(&model, &StationModel::noticeRaised);
    model.deviceAppeared(Loc, DeviceA);
    EXPECT_TRUE(model.notice().isEmpty());
    model.deviceAppeared(Other, NoSerial);
    // Ending and pulling frees the slot, so the next call is a real second appearance and could
    // raise the notice again.
    model.ended(Other, true, QStringLiteral("OK"), 1.0);
    model.pulled(Other);
    model.deviceAppeared(Other, NoSerial);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(model.notice().contains(QStringLiteral("1a86:7523")));
    EXPECT_TRUE(model.notice().contains(QStringLiteral("no serial number")));
}

}  // namespace
