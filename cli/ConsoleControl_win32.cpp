/*
 * Passes console control events from the system's handler thread to one registered callback, and
 * holds a closing console until the program says it is ready. The callback pointer is set, called
 * and cleared under one mutex, so unwatch() waits for a delivery in progress. The closing wait
 * happens outside that mutex.
 */
#include "ConsoleControl_win32.h"

#include <mutex>

namespace consolecontrol {

namespace {

std::mutex Mutex;
Deliver Current = nullptr;
void* Context = nullptr;

// Made once and kept for the process's life, so that a handler still waiting on it never meets a
// closed handle.
HANDLE readyEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

}  // namespace

void watch(Deliver deliver, void* context) {
    // The event is manual-reset: one left set by an earlier watch would end the next closing wait
    // at once.
    ResetEvent(readyEvent());
    {
        const std::lock_guard lock(Mutex);
        Current = deliver;
        Context = context;
    }
    SetConsoleCtrlHandler(onControl, TRUE);
}

void unwatch() {
    SetConsoleCtrlHandler(onControl, FALSE);
    const std::lock_guard lock(Mutex);
    Current = nullptr;
    Context = nullptr;
}

void readyToEnd() {
    SetEvent(readyEvent());
}

BOOL WINAPI onControl(DWORD type) {
    Request request = Request::Now;
    switch (type) {
        case CTRL_C_EVENT:
            request = Request::Interrupt;
            break;
        case CTRL_BREAK_EVENT:
            request = Request::Now;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            request = Request::Closing;
            break;
        default:
            return FALSE;
    }
    {
        const std::lock_guard lock(Mutex);
        if (Current == nullptr) {
            return FALSE;
        }
        // The mutex is held here, so the callback must not call watch() or unwatch().
        Current(Context, request);
    }
    if (request == Request::Closing) {
        WaitForSingleObject(readyEvent(), ClosingWaitMs);
    }
    return TRUE;
}

}  // namespace consolecontrol
