// Asks a top-level window whether it answers, as Windows does before it marks a window "Not
// Responding" and offers to end its program: every 100 ms, from the moment the window shows until
// it hides or goes away, a WM_NULL through SendMessageTimeout (SMTO_ABORTIFHUNG, 1000 ms) and
// IsHungAppWindow. Prints one line (first and last: when the first and the last ask went out, in
// milliseconds since 1970):
//   window_answers TITLE [SECONDS_TO_SHOW]
//   asks 58 answered 58 hung 0 longest 3 ms first 1766050000123 last 1766050005923
// Exit code 0 when every ask was answered within its time-out and the window never counted as
// hung, 1 otherwise, 2 when no window with that title showed within SECONDS_TO_SHOW (default 30).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr Milliseconds AskInterval{100};
constexpr UINT AnswerBoundMs = 1000;
// A safety net only: the flasher's window goes away long before.
constexpr Milliseconds LongestWatch{120000};

long long wallClockMs() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100 ns ticks since 1601.
    return static_cast<long long>(ticks / 10000) - 11644473600000LL;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: window_answers TITLE [SECONDS_TO_SHOW]\n");
        return 2;
    }
    const Milliseconds showBound{argc == 3 ? _wtoi(argv[2]) * 1000 : 30000};

    HWND window = nullptr;
    const Clock::time_point showDeadline = Clock::now() + showBound;
    while ((window = FindWindowW(nullptr, argv[1])) == nullptr || !IsWindowVisible(window)) {
        if (Clock::now() > showDeadline) {
            std::fprintf(stderr, "no window with that title showed\n");
            return 2;
        }
        Sleep(20);
    }

    int asks = 0;
    int answered = 0;
    int hung = 0;
    Milliseconds longest{0};
    long long firstMs = 0;
    long long lastMs = 0;
    const Clock::time_point watchEnd = Clock::now() + LongestWatch;
    Clock::time_point nextAsk = Clock::now();
    while (Clock::now() < watchEnd) {
        lastMs = wallClockMs();
        firstMs = firstMs == 0 ? lastMs : firstMs;
        const Clock::time_point sent = Clock::now();
        DWORD_PTR result = 0;
        const LRESULT done =
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, AnswerBoundMs, &result);
        const DWORD error = GetLastError();
        const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - sent);
        // The window going away or hiding ends the watch; an ask it could not answer before is
        // no fault.
        if (!IsWindow(window) || !IsWindowVisible(window)) {
            break;
        }
        ++asks;
        longest = std::max(longest, took);
        if (done != 0) {
            ++answered;
        } else {
            std::fprintf(stderr, "ask %d unanswered after %lld ms (error %lu)\n", asks,
                         static_cast<long long>(took.count()), error);
        }
        if (IsHungAppWindow(window)) {
            ++hung;
            std::fprintf(stderr, "ask %d: the window counts as hung\n", asks);
        }
        nextAsk += AskInterval;
        const Clock::time_point now = Clock::now();
        if (nextAsk > now) {
            Sleep(static_cast<DWORD>(std::chrono::ceil<Milliseconds>(nextAsk - now).count()));
        } else {
            nextAsk = now;
        }
    }
    std::printf("asks %d answered %d hung %d longest %lld ms first %lld last %lld\n", asks,
                answered, hung, static_cast<long long>(longest.count()), firstMs, lastMs);
    return asks > 0 && answered == asks && hung == 0 ? 0 : 1;
}
