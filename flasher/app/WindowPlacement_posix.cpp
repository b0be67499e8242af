/*
 * Shifts a window, measured by its frame, into the available area of the screen that holds the
 * designed point, or of the primary screen when none does.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "WindowPlacement.h"

void MoveIntoWorkArea(QWidget& window, const QPoint& designed) {
    const QScreen* screen = QGuiApplication::screenAt(designed);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    // The frame as the window manager reported it to Qt.
    const QRect frame = window.frameGeometry();
    const QPoint place = PlaceInside(frame, screen->availableGeometry());
    // For a top-level window move() places the frame's corner, so the place needs no conversion.
    if (place != frame.topLeft()) {
        window.move(place);
    }
}
