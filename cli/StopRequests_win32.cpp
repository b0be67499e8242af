#include "StopRequests.h"

#include <windows.h>

#include <mutex>

namespace {

std::mutex Mutex;
StopRequests* Current = nullptr;

// Set when a closing console may end the process. Made once and kept for the process's life, so
// that a handler still waiting on it never meets a closed handle.
HANDLE readyEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Runs on a thread the system starts for the event. Returning TRUE keeps the process; for a
// closing console the system ends it once this returns.
BOOL WINAPI onControl(DWORD type) {
    StopRequest request = StopRequest::Now;
    switch (type) {
        case CTRL_C_EVENT:
            request = StopRequest::Interrupt;
            break;
        case CTRL_BREAK_EVENT:
            request = StopRequest::Now;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            request = StopRequest::Closing;
            break;
        default:
            return FALSE;
    }
    {
        const std::lock_guard lock(Mutex);
        if (Current == nullptr) {
            return FALSE;
        }
        StopRequests* watch = Current;
        QMetaObject::invokeMethod(
            watch, [watch, request] { watch->take(request); }, Qt::QueuedConnection);
    }
    if (request == StopRequest::Closing) {
        WaitForSingleObject(readyEvent(), StopRequests::ClosingWaitMs);
    }
    return TRUE;
}

}  // namespace

struct StopRequests::Private {};

StopRequests::StopRequests(std::function<void(StopRequest)> handler)
    : Handler(std::move(handler)), d(std::make_unique<Private>()) {
    ResetEvent(readyEvent());
    {
        const std::lock_guard lock(Mutex);
        Current = this;
    }
    SetConsoleCtrlHandler(onControl, TRUE);
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(onControl, FALSE);
    const std::lock_guard lock(Mutex);
    Current = nullptr;
}

void StopRequests::take(StopRequest request) {
    Handler(request);
}

void StopRequests::readyToEnd() {
    SetEvent(readyEvent());
}
