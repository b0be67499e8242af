#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window whose frame is `frame` goes: its own place when it lies wholly inside
// `available`, else the nearest place inside it (the left and top edges inside when it is larger).
QPoint PlaceInside(const QRect& frame, const QRect& available);

// Moves the shown top-level `window` so that the frame the window system draws lies inside the
// work area of the screen that holds `designed` (the desktop less the taskbar), the nearest place
// to where it is; a window that lies there already stays. One file per platform: the frame is
// judged, and the window moved, as the window system itself reports and places it.
void MoveIntoWorkArea(QWidget& window, const QPoint& designed);
