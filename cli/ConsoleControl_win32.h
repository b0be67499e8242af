#pragma once

#include <windows.h>

// The console's control events as a flash takes them, free of Qt, so that tests can run the
// handler the system calls (Wine delivers only Ctrl+C, and never a closing console).
namespace consolecontrol {

enum class Request { Interrupt, Now, Closing };

// Runs on the system's handler thread: it only hands the request over.
using Deliver = void (*)(void* context, Request request);

// How long a closing console's handler holds the process for readyToEnd(); Windows ends it about
// 5 s after the close in any case.
inline constexpr DWORD ClosingWaitMs = 4500;

// From now on Ctrl+C, Ctrl+Break and a closing console go to `deliver` instead of ending the
// process; one watch at a time.
void watch(Deliver deliver, void* context);
// The system's handling again (and the handlers registered before).
void unwatch();
// A closing console's handler may return now: the process is ready to be ended.
void readyToEnd();

// The routine the system calls: TRUE when the event was handed over (Ctrl+C and Ctrl+Break
// return at once, a closing console once ready or after ClosingWaitMs), FALSE without a watch or
// for another event, so that the next handler, in the end the system's, takes it.
BOOL WINAPI onControl(DWORD type);

}  // namespace consolecontrol
