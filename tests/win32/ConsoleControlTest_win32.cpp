// The command line's console handler, called as the system calls it. Wine delivers Ctrl+C to a
// program on its console but neither Ctrl+Break raised by a program nor a closing console, so
// these run the handler itself: the seam is the routine the system would call.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <future>
#include <vector>

#include "ConsoleControl_win32.h"

namespace {

using consolecontrol::Request;

std::vector<Request> Delivered;

void record(void* context, Request request) {
    static_cast<std::vector<Request>*>(context)->push_back(request);
}

class ConsoleControlThroughTheSeam : public ::testing::Test {
protected:
    void SetUp() override { Delivered.clear(); }
    void TearDown() override { consolecontrol::unwatch(); }
};

}  // namespace

TEST_F(ConsoleControlThroughTheSeam, EachEventIsHandedOverAsWhatItAsks) {
    consolecontrol::watch(record, &Delivered);
    const struct {
        DWORD event;
        Request request;
    } cases[] = {
        {CTRL_C_EVENT, Request::Interrupt},      {CTRL_BREAK_EVENT, Request::Now},
        {CTRL_CLOSE_EVENT, Request::Closing},    {CTRL_LOGOFF_EVENT, Request::Closing},
        {CTRL_SHUTDOWN_EVENT, Request::Closing},
    };
    // A closing console's handler returns once the process is ready; it is ready from the start
    // here.
    consolecontrol::readyToEnd();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        Delivered.clear();
        EXPECT_TRUE(consolecontrol::onControl(c.event));
        ASSERT_EQ(Delivered.size(), 1u);
        EXPECT_EQ(Delivered.front(), c.request);
    }
    // An event it does not know goes on to the next handler.
    Delivered.clear();
    EXPECT_FALSE(consolecontrol::onControl(99));
    EXPECT_TRUE(Delivered.empty());
}

TEST_F(ConsoleControlThroughTheSeam, WithoutAWatchTheSystemEndsTheProgram) {
    consolecontrol::watch(record, &Delivered);
    consolecontrol::unwatch();
    for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT}) {
        EXPECT_FALSE(consolecontrol::onControl(event));
    }
    EXPECT_TRUE(Delivered.empty());
}

// Windows ends the process as soon as a closing console's handler returns: the handler holds it
// until the records are spooled and the console is put back.
TEST_F(ConsoleControlThroughTheSeam, AClosingConsoleWaitsUntilTheProgramIsReady) {
    consolecontrol::watch(record, &Delivered);
    std::atomic<bool> returned{false};
    auto handler = std::async(std::launch::async, [&] {
        const BOOL handled = consolecontrol::onControl(CTRL_CLOSE_EVENT);
        returned = true;
        return handled;
    });
    // Ctrl+C and Ctrl+Break never wait, also while a close is being handled.
    EXPECT_TRUE(consolecontrol::onControl(CTRL_C_EVENT));
    EXPECT_EQ(handler.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(returned);
    consolecontrol::readyToEnd();
    EXPECT_TRUE(handler.get());
}
