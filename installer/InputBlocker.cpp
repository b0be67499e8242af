/*
 * Pushes the busy cursor and pops it again, so nested blockers stack.
 */
#include "InputBlocker.h"

#include <QCursor>
#include <QGuiApplication>

InputBlocker::InputBlocker() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

InputBlocker::~InputBlocker() {
    QGuiApplication::restoreOverrideCursor();
}
