#pragma once

#include <QImage>
#include <QWidget>

// The picture behind a page's text: stretched to the box's size and drawn transparently, so that
// what lies behind shows through the picture's transparent parts.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    const QImage& picture() const { return Picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage Picture;
};
