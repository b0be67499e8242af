#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window whose frame is `frame` goes: its own place when it lies wholly inside
// `available`, else the nearest place inside it (the left and top edges inside when it is larger).
QPoint PlaceInside(const QRect& frame, const QRect& available);

// How far the shown top-level `window` must move, in Qt's coordinates, so that the frame the
// window system draws lies inside the work area of the screen that holds `designed` (the desktop
// less the taskbar); a null point when it lies there already. One file per platform: the frame is
// judged as the window system itself reports it.
QPoint MoveIntoWorkArea(const QWidget& window, const QPoint& designed);
