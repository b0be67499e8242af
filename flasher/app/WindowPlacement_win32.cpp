#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "WindowPlacement.h"

namespace {

QRect rectOf(const RECT& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// One step of a move of `physical` system pixels in Qt's scaled coordinates: most of the way, and
// at least one pixel, towards the place.
int scaledStep(int physical, qreal ratio) {
    if (physical == 0) {
        return 0;
    }
    const int scaled = std::max(1, static_cast<int>(std::abs(physical) / ratio));
    return physical < 0 ? -scaled : scaled;
}

}  // namespace

void MoveIntoWorkArea(QWidget& window, const QPoint& designed) {
    // Qt's frame geometry is worked out from the system's metrics and, at 150 % and 200 %, comes
    // out a few pixels smaller than the rectangle the system draws, and a move in Qt's scaled
    // coordinates lands on whole system pixels by its own rounding. So the system's rectangle and
    // work area decide, in its pixels, and the window moves through Qt (which keeps its own idea
    // of the window's place) until the system's rectangle lies inside, a few steps at most.
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    // The system finds the monitor by a point in its own pixels; the designed place is in Qt's.
    HMONITOR monitor = nullptr;
    if (const QScreen* screen = QGuiApplication::screenAt(designed)) {
        const QPoint point =
            ToSystemPixels(designed, screen->geometry(), screen->devicePixelRatio());
        monitor = MonitorFromPoint(POINT{point.x(), point.y()}, MONITOR_DEFAULTTONULL);
    }
    if (monitor == nullptr) {
        monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
    }
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        return;
    }
    const QRect workArea = rectOf(info.rcWork);
    const qreal ratio = window.devicePixelRatioF();
    constexpr int MostSteps = 8;
    for (int step = 0; step < MostSteps; ++step) {
        RECT windowRect{};
        if (!GetWindowRect(hwnd, &windowRect)) {
            return;
        }
        const QRect frame = rectOf(windowRect);
        const QPoint physical = PlaceInside(frame, workArea) - frame.topLeft();
        if (physical.isNull()) {
            return;
        }
        window.move(window.pos() +
                    QPoint(scaledStep(physical.x(), ratio), scaledStep(physical.y(), ratio)));
    }
}
