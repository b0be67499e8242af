// Reads a top-level window's rectangle and the work area of its monitor with the system's own
// calls, in the system's pixels (this program is per-monitor DPI-aware, as the kit's programs
// are), and prints them on one line:
//   window_rect TITLE
//   window 423 620 606 96 work 0 0 1024 768
// Exit code 1 when no window has that title.
#include <windows.h>

#include <cstdio>

namespace {

// Per monitor, so that a window on a monitor scaled otherwise than the main one is read in
// physical pixels too; a system-aware program gets the rectangles of such a window scaled by
// the system. Windows before 10 version 1703 has neither the call nor the mode, and Wine 8
// refuses the mode: system-aware there.
void becomeDpiAware() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto setContext = reinterpret_cast<SetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (setContext == nullptr || !setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        SetProcessDPIAware();
    }
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_rect TITLE\n");
        return 2;
    }
    becomeDpiAware();
    HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr) {
        std::fprintf(stderr, "no window with that title\n");
        return 1;
    }
    RECT frame{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(window, &frame) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        std::fprintf(stderr, "error %lu\n", GetLastError());
        return 1;
    }
    const RECT& work = monitor.rcWork;
    std::printf("window %ld %ld %ld %ld work %ld %ld %ld %ld\n", frame.left, frame.top,
                frame.right - frame.left, frame.bottom - frame.top, work.left, work.top,
                work.right - work.left, work.bottom - work.top);
    return 0;
}
