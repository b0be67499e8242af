#include "Console.h"

#include <windows.h>

#include <io.h>

#include <iterator>
#include <mutex>

namespace {

struct Stream {
    DWORD id;
    HANDLE handle = nullptr;
    DWORD previousMode = 0;
    // Virtual-terminal processing is on for it during the session.
    bool sequences = false;
};

Stream Streams[] = {{STD_OUTPUT_HANDLE}, {STD_ERROR_HANDLE}};
// 0: no console, nothing to put back.
UINT PreviousOutputCodePage = 0;
// The main thread and a console handler's thread may both put the console back.
std::mutex RestoreMutex;

// Ctrl+C, Ctrl+Break or a closing console end the program from this handler's thread, without
// the destructor: the console is put back here first. A flash watches these itself and ends in
// order (StopRequests, registered later, is asked first).
BOOL WINAPI restoreOnControl(DWORD) {
    RestoreConsole();
    return FALSE;
}

}  // namespace

ConsoleSession::ConsoleSession() {
    PreviousOutputCodePage = GetConsoleOutputCP();
    if (PreviousOutputCodePage != 0 && !SetConsoleOutputCP(CP_UTF8)) {
        PreviousOutputCodePage = 0;
    }
    for (Stream& stream : Streams) {
        stream.handle = GetStdHandle(stream.id);
        DWORD mode = 0;
        // Fails for a file or a pipe, and on a console that knows no control sequences.
        if (stream.handle != nullptr && stream.handle != INVALID_HANDLE_VALUE &&
            GetConsoleMode(stream.handle, &mode)) {
            stream.previousMode = mode;
            stream.sequences =
                (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                SetConsoleMode(stream.handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        }
    }
    SetConsoleCtrlHandler(restoreOnControl, TRUE);
}

ConsoleSession::~ConsoleSession() {
    SetConsoleCtrlHandler(restoreOnControl, FALSE);
    RestoreConsole();
}

void RestoreConsole() {
    const std::lock_guard lock(RestoreMutex);
    // Backwards: where both streams are one console, the first one's mode is the one it had.
    for (auto stream = std::rbegin(Streams); stream != std::rend(Streams); ++stream) {
        if (stream->sequences) {
            SetConsoleMode(stream->handle, stream->previousMode);
            stream->sequences = false;
        }
    }
    if (PreviousOutputCodePage != 0) {
        SetConsoleOutputCP(PreviousOutputCodePage);
        PreviousOutputCodePage = 0;
    }
}

bool ShowsControlSequences(std::FILE* out) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    for (const Stream& stream : Streams) {
        if (stream.sequences && stream.handle == handle) {
            return true;
        }
    }
    return false;
}
