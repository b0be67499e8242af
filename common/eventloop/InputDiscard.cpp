/*
 * Filters events at the application object, where they pass before they reach their receivers in
 * the main thread. The application must exist from construction to destruction, since both ends of
 * the object's life use it.
 */
#include "InputDiscard.h"

#include <QCoreApplication>
#include <QEvent>

InputDiscard::InputDiscard() {
    QCoreApplication::instance()->installEventFilter(this);
}

InputDiscard::~InputDiscard() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool InputDiscard::eventFilter(QObject* /*watched*/, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        // Presses on a window's frame, such as its title bar, come as event types of their own.
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            // True ends the delivery here: the event is dropped, not kept for later.
            return true;
        default:
            return false;
    }
}
