/*
 * Checks how the serial component's receive thread lives through closing, reopening, ending and
 * destruction. A read is armed on the main thread, completed on the receive thread and handed back
 * to the main thread, where OnDataReady runs once events are processed. Most tests place a close
 * or an end at a critical point of that path, above all between completion and delivery. CloseComm
 * keeps the thread and a pending completion, while KillComm ends the thread and drops it.
 */
#include "Norvcomm.h"
#include "PtyPort.h"
#include "TRead.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits, without processing events, until the receive thread has completed its request and
// hands it over: the completion then waits for the main thread.
bool waitForPendingHandOver(TNorvComm& comm) {
    // Gives up after 3000 sleeps of at least 1 ms each, so after three seconds or more.
    for (int i = 0; i < 3000; ++i) {
        if (!comm.GetReadState()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Every test starts with an open port and a handler that counts completions. The handler runs
// onCompletion after counting, so a test can act from inside the delivery and still see the count.
class CommLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        comm = std::make_unique<TNorvComm>();
        comm->SetPortNumber(port.name());
        comm->OnDataReady = [this](QObject*) {
            ++completions;
            if (onCompletion) {
                onCompletion();
            }
        };
        ASSERT_TRUE(comm->OpenComm());
    }

    // Arms a one-byte read, lets the byte arrive and returns once its hand-over is pending.
    void completeWithoutDelivering() {
        ASSERT_TRUE(comm->ReadComm(buffer.data(), 1));
        port.send("\x42");
        ASSERT_TRUE(waitForPendingHandOver(*comm));
        // Still 0 because no events were processed since the byte arrived; this is the state the
        // teardown tests need.
        ASSERT_EQ(completions, 0);
    }

    // Declared before the component, so the terminal is still there when the component is
    // destroyed.
    PtyPort port{3};
    std::unique_ptr<TNorvComm> comm;
    std::array<std::uint8_t, 8> buffer{};
    int completions = 0;
    std::function<void()> onCompletion;
};

TEST_F(CommLifecycle, CloseAndReopenKeepTheThreadAndTheArmedRequest) {
    const TRead* thread = comm->receiveThread();
    ASSERT_NE(thread, nullptr);
    // Two bytes are asked for and none sent, so the request is certainly open when the port
    // closes.
    ASSERT_TRUE(comm->ReadComm(buffer.data(), 2));

    ASSERT_TRUE(comm->CloseComm());
    EXPECT_FALSE(comm->GetOpenState());
    EXPECT_EQ(comm->receiveThread(), thread);
    EXPECT_TRUE(comm->ReadState());

    ASSERT_TRUE(comm->OpenComm());
    EXPECT_EQ(comm->receiveThread(), thread);
    // Sent only after the reopening: they complete the read armed before the close, into the same
    // buffer, without a second ReadComm.
    port.send("\x01\x02");
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
}

TEST_F(CommLifecycle, KillCommEndsAParkedThreadAndANewOpenStartsAFreshOne) {
    ASSERT_TRUE(comm->CloseComm());
    // The port is closed already, and KillComm must still end the idle thread. It leaves no error
    // code, where a second CloseComm would leave 7.
    comm->KillComm();
    EXPECT_EQ(comm->receiveThread(), nullptr);
    EXPECT_FALSE(comm->GetOpenState());
    EXPECT_EQ(comm->GetLastError(), 0);

    ASSERT_TRUE(comm->OpenComm());
    ASSERT_NE(comm->receiveThread(), nullptr);
    ASSERT_TRUE(comm->ReadComm(buffer.data(), 1));
    port.send("\x07");
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
}

TEST_F(CommLifecycle, KillCommPutsBackTheTimeoutsFoundAtOpen) {
    // The fixture has opened the port already. It is ended first so that the next open finds the
    // values set here.
    comm->KillComm();
    termios found = port.settings();
    found.c_cc[VMIN] = 3;
    found.c_cc[VTIME] = 7;
    // Settings made through the master side of a pseudo-terminal are those the other side sees. 3
    // and 7 differ from the 0 that the component sets for VMIN, so a restore cannot be mistaken
    // for no change.
    ASSERT_EQ(tcsetattr(port.master(), TCSANOW, &found), 0);

    ASSERT_TRUE(comm->OpenComm());
    ASSERT_EQ(port.settings().c_cc[VMIN], 0);
    comm->KillComm();
    EXPECT_EQ(port.settings().c_cc[VMIN], 3);
    EXPECT_EQ(port.settings().c_cc[VTIME], 7);
    EXPECT_FALSE(comm->GetOpenState());
}

struct Teardown {
    const char* how;
    // Takes the pointer by reference so that a way of ending can destroy the component or give it
    // away.
    std::function<void(std::unique_ptr<TNorvComm>&)> call;
};

void PrintTo(const Teardown& c, std::ostream* out) {
    *out << c.how;
}

// Joins the open port and the handler of CommLifecycle with a parameter, so each way of ending
// starts from the same pending completion.
class CommTeardownWithPendingHandOver : public CommLifecycle,
                                        public ::testing::WithParamInterface<Teardown> {};

TEST_P(CommTeardownWithPendingHandOver, EndsPromptlyAndNeverDeliversIt) {
    completeWithoutDelivering();

    QElapsedTimer clock;
    clock.start();
    GetParam().call(comm);
    // The hand-over needs the main thread, which is busy here; a teardown that waited for it would
    // not return.
    EXPECT_LT(clock.elapsed(), 1000);

    // Gives a left-over event the chance to run. The handler belongs to the fixture, which still
    // exists, so a late delivery would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CommTeardownWithPendingHandOver,
    ::testing::Values(Teardown{"Destroy", [](std::unique_ptr<TNorvComm>& comm) { comm.reset(); }},
                      Teardown{"DestroyByOwner",
                               [](std::unique_ptr<TNorvComm>& comm) {
                                   // The owner's destruction takes its components with it.
                                   auto owner = std::make_unique<QObject>();
                                   // Ownership passes to the parent, whose destruction at the end
                                   // of the lambda deletes the component. With get() in place of
                                   // release() it would be deleted twice.
                                   comm.release()->setParent(owner.get());
                               }},
                      Teardown{"KillComm",
                               [](std::unique_ptr<TNorvComm>& comm) {
                                   // The component itself survives here; only its thread and its
                                   // open port go.
                                   comm->KillComm();
                                   EXPECT_EQ(comm->receiveThread(), nullptr);
                               }}),
    [](const ::testing::TestParamInfo<Teardown>& info) { return std::string(info.param.how); });

TEST_F(CommLifecycle, KillCommWhileTheCompletingByteArrivesNeverWaitsForTheHandOver) {
    // The end request lands while the thread waits inside its read; the byte that then
    // completes the request must not start a hand-over that the blocked main thread would
    // never run. A hang here is the fault.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(comm->ReadComm(buffer.data(), 1));
        std::thread device([&] {
            // The delay lets KillComm begin first, so the byte tends to arrive while it is at
            // work.
            std::this_thread::sleep_for(20ms);
            port.send("\x42");
        });
        comm->KillComm();
        // Joined before the check, so the byte has been sent by then and no round overlaps the
        // next.
        device.join();
        QCoreApplication::processEvents();
        ASSERT_EQ(completions, 0) << "round " << round;
        ASSERT_TRUE(comm->OpenComm());
    }
}

// The counterpart of the teardown tests: closing must not wait for the pending hand-over, but must
// not lose it either, and the byte still arrives while the port is closed.
TEST_F(CommLifecycle, CloseWithPendingHandOverReturnsAndTheHandOverFollows) {
    completeWithoutDelivering();
    const TRead* thread = comm->receiveThread();

    ASSERT_TRUE(comm->CloseComm());
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(buffer[0], 0x42);

    // The thread parks after the hand-over and serves the next open.
    ASSERT_TRUE(comm->OpenComm());
    EXPECT_EQ(comm->receiveThread(), thread);
    ASSERT_TRUE(comm->ReadComm(buffer.data(), 1));
    port.send("\x43");
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }));
    EXPECT_EQ(buffer[0], 0x43);
}

// Ends, then closes, the port from within the completion, while the hand-over is still under way.
// Neither call may wait for that hand-over to finish, as it cannot finish before the handler
// returns.
TEST_F(CommLifecycle, HandlerMayEndOrCloseThePort) {
    onCompletion = [&] { comm->KillComm(); };
    ASSERT_TRUE(comm->ReadComm(buffer.data(), 1));
    port.send("\x01");
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(comm->receiveThread(), nullptr);
    EXPECT_FALSE(comm->GetOpenState());

    onCompletion = [&] { EXPECT_TRUE(comm->CloseComm()); };
    // KillComm took the thread away, so this open starts another one for the second half.
    ASSERT_TRUE(comm->OpenComm());
    ASSERT_TRUE(comm->ReadComm(buffer.data(), 1));
    port.send("\x02");
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }));
    EXPECT_FALSE(comm->GetOpenState());
    // Closing from the handler must leave the component fit for another open.
    ASSERT_TRUE(comm->OpenComm());
}

}  // namespace
