#include <QWidget>

#include <windows.h>

#include <cmath>

#include "WindowPlacement.h"

namespace {

QRect rectOf(const RECT& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// A move of `physical` system pixels in Qt's scaled coordinates, rounded away from zero so that
// the scaled move is never the shorter one.
int scaledAwayFromZero(int physical, qreal ratio) {
    const qreal scaled = physical / ratio;
    return static_cast<int>(scaled < 0 ? std::floor(scaled) : std::ceil(scaled));
}

}  // namespace

QPoint MoveIntoWorkArea(const QWidget& window, const QPoint& designed) {
    // Qt's frame geometry is worked out from the system's metrics and, at 150 % and 200 %, comes
    // out a few pixels smaller than the rectangle the system draws; the system's own rectangle
    // and work area, in its pixels, decide.
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    RECT windowRect{};
    if (!GetWindowRect(hwnd, &windowRect)) {
        return {};
    }
    const POINT designedPoint{designed.x(), designed.y()};
    HMONITOR monitor = MonitorFromPoint(designedPoint, MONITOR_DEFAULTTONULL);
    if (monitor == nullptr) {
        monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
    }
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        return {};
    }
    const QRect frame = rectOf(windowRect);
    const QPoint physical = PlaceInside(frame, rectOf(info.rcWork)) - frame.topLeft();
    const qreal ratio = window.devicePixelRatioF();
    return {scaledAwayFromZero(physical.x(), ratio), scaledAwayFromZero(physical.y(), ratio)};
}
