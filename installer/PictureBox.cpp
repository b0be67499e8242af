/*
 * Keeps the picture it is given and stretches it over the whole box at each paint; a null picture
 * draws nothing.
 */
#include "PictureBox.h"

#include <QPainter>

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const QImage& picture) {
    Picture = picture;
    update();
}

void PictureBox::paintEvent(QPaintEvent* /*event*/) {
    if (Picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), Picture);
}
