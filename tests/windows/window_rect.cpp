// Reads a top-level window's rectangle and the work area of its monitor with the system's own
// calls, in the system's pixels (this program is DPI-aware, as the kit's programs are), and
// prints them on one line:
//   window_rect TITLE
//   window 423 620 606 96 work 0 0 1024 768
// Exit code 1 when no window has that title.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_rect TITLE\n");
        return 2;
    }
    SetProcessDPIAware();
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
