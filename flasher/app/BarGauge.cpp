/*
 * Paints a bar whose length follows the position within its range, repainting when the position or
 * the maximum is set to something that may look different.
 */
#include "BarGauge.h"

#include <QPainter>

#include <algorithm>

const QColor BarGauge::BarColor{0x00, 0x00, 0x80};

BarGauge::BarGauge(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole widget itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BarGauge::setMaxValue(int maximum) {
    Maximum = std::max(maximum, Minimum);
    setProgress(Position);
    update();
}

void BarGauge::setProgress(int position) {
    const int clamped = std::clamp(position, Minimum, Maximum);
    if (clamped != Position) {
        Position = clamped;
        update();
    }
}

void BarGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const qint64 span = qint64(Maximum) - Minimum;
    if (span <= 0) {
        return;
    }
    // Multiplied in 64 bits before dividing: width 200 at 25 of 100 gives 50 pixels.
    const int filled = int(qint64(width()) * (qint64(Position) - Minimum) / span);
    painter.fillRect(0, 0, filled, height(), BarColor);
}
