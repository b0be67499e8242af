#include "WindowPlacement.h"

#include <QPointF>

#include <algorithm>

QPoint PlaceInside(const QRect& frame, const QRect& available) {
    // The left and top edges win where the window is larger than the area.
    const auto inside = [](int at, int size, int first, int areaSize) {
        return std::max(first, std::min(at, first + areaSize - size));
    };
    return {inside(frame.x(), frame.width(), available.x(), available.width()),
            inside(frame.y(), frame.height(), available.y(), available.height())};
}

QPoint ToSystemPixels(const QPoint& point, const QRect& screen, qreal ratio) {
    return screen.topLeft() + (QPointF(point - screen.topLeft()) * ratio).toPoint();
}
