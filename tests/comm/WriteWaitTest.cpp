// A write that the device does not take waits in the event loop: the application's thread
// handles its events meanwhile (a window keeps answering the desktop), the user's input is
// dropped, a second write asked for meanwhile is refused, and the write still fails within its
// bound. Off the application's thread the write is a plain blocking call.

#include "Norvcomm.h"
#include "PtyPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The longest the application's thread may go without taking its events.
constexpr qint64 LongestPauseMs = 250;

const std::uint8_t Frame[] = {0x02, 0x10, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
                              0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x10, 0x03};

// Records the types of the events it receives.
class EventLog : public QObject {
public:
    bool event(QEvent* e) override {
        types.push_back(e->type());
        return true;
    }
    std::vector<QEvent::Type> types;
};

class StalledWrite : public ::testing::Test {
protected:
    void SetUp() override {
        comm.SetPortNumber(port.name());
        ASSERT_TRUE(comm.OpenComm());
        // The device's side of the terminal stops taking bytes, as a USB endpoint that no
        // longer takes data: the component's writes really block.
        deviceSide = ::open(::ptsname(port.master()), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(deviceSide, 0);
        ASSERT_EQ(::tcflow(deviceSide, TCOOFF), 0);
    }
    void TearDown() override {
        if (deviceSide >= 0) {
            ::close(deviceSide);
        }
    }

    void takeBytesAgain() const { ASSERT_EQ(::tcflow(deviceSide, TCOON), 0); }

    PtyPort port{5};
    TNorvComm comm;
    int deviceSide = -1;
};

TEST_F(StalledWrite, HandlesEventsThroughoutAndFailsWithinItsBound) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestPause = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestPause = std::max(longestPause, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    ticker.start(20);

    const bool written = comm.WriteComm(Frame, sizeof Frame);
    const qint64 took = clock.elapsed();
    ticker.stop();
    longestPause = std::max(longestPause, took - lastTick);

    EXPECT_FALSE(written);
    EXPECT_GE(took, TNorvComm::WriteTimeoutConstantMs);
    EXPECT_LE(took, TNorvComm::WriteBoundMs(4800, sizeof Frame) + 1000);
    EXPECT_LE(longestPause, LongestPauseMs);
}

TEST_F(StalledWrite, DropsInputAndRefusesASecondWriteAskedForMeanwhile) {
    EventLog receiver;
    bool secondWritten = true;
    QTimer::singleShot(100, [&] {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::MouseButtonPress, QEvent::Wheel,
                                        QEvent::TouchBegin, QEvent::User}) {
            QCoreApplication::postEvent(&receiver, new QEvent(type));
        }
        const std::uint8_t other[] = {'x', 'y', 'z'};
        secondWritten = comm.WriteComm(other, sizeof other);
    });
    EXPECT_FALSE(comm.WriteComm(Frame, sizeof Frame));
    // Input held back during the write would arrive now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    EXPECT_FALSE(secondWritten);
    EXPECT_EQ(receiver.types, std::vector<QEvent::Type>{QEvent::User});

    // Once the device takes bytes again, the next write goes out alone: nothing of the refused
    // one is left on the line.
    takeBytesAgain();
    const std::uint8_t next[] = {0x0F};
    ASSERT_TRUE(comm.WriteComm(next, sizeof next));
    EXPECT_EQ(port.receive(1), "\x0f");
    EXPECT_EQ(port.receive(1, 200ms), "");
}

// Without the application's event loop to turn, nothing waits for one: a write from another
// thread returns while the application's thread is busy elsewhere.
TEST(CommWriteWait, WriteOffTheApplicationThreadIsAPlainBlockingCall) {
    PtyPort port{6};
    TNorvComm comm;
    comm.SetPortNumber(port.name());
    ASSERT_TRUE(comm.OpenComm());

    auto written = std::async(std::launch::async, [&comm] { return comm.WriteComm(Frame, 4); });
    ASSERT_EQ(written.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(written.get());
    EXPECT_EQ(port.receive(4), std::string(reinterpret_cast<const char*>(Frame), 4));
}

}  // namespace
