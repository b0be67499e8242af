#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window whose frame is `frame` goes: its own place when it lies wholly inside
// `available`, else the nearest place inside it (the left and top edges inside when it is larger).
QPoint PlaceInside(const QRect& frame, const QRect& available);

// `point` in Qt's device-independent pixels, on the screen whose geometry in them is `screen`
// and whose device pixel ratio is `ratio`, in the window system's own pixels: Qt keeps each
// screen's top-left corner where the system has it and scales the way from there.
QPoint ToSystemPixels(const QPoint& point, const QRect& screen, qreal ratio);

// Moves the shown top-level `window` so that the frame the window system draws lies inside the
// work area of the screen that holds `designed` (the desktop less the taskbar), the nearest place
// to where it is; a window that lies there already stays. One file per platform: the frame is
// judged, and the window moved, as the window system itself reports and places it.
void MoveIntoWorkArea(QWidget& window, const QPoint& designed);
