// Draws the wizard's built-in artwork: the background of the upper area and the three button
// glyphs. The output is committed; run this only to change the pictures:
//   cmake --build <build> --target installer_artwork
//   <build>/installer/installer_artwork installer/resources
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

constexpr int BackgroundWidth = 642;
constexpr int BackgroundHeight = 229;
constexpr int GlyphSize = 64;

// A fixed pseudo-random sequence, so that every run draws the same picture.
class Sequence {
public:
    double next() {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(State >> 11) / static_cast<double>(1ull << 53);
    }

private:
    unsigned long long State = 0x5DEECE66Dull;
};

// Printed-circuit traces: runs that go straight and turn by 45 degrees, ending in a pad.
void drawTraces(QPainter& p, Sequence& random) {
    const QColor trace(170, 215, 255, 46);
    p.setPen(QPen(trace, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int i = 0; i < 34; ++i) {
        QPointF at(random.next() * BackgroundWidth, random.next() * BackgroundHeight);
        QPainterPath path(at);
        int direction = static_cast<int>(random.next() * 8);
        const int segments = 2 + static_cast<int>(random.next() * 3);
        for (int s = 0; s < segments; ++s) {
            const double length = 20 + random.next() * 70;
            const double dx[] = {1, 0.7071, 0, -0.7071, -1, -0.7071, 0, 0.7071};
            const double dy[] = {0, 0.7071, 1, 0.7071, 0, -0.7071, -1, -0.7071};
            at += QPointF(dx[direction] * length, dy[direction] * length);
            path.lineTo(at);
            direction = (direction + (random.next() < 0.5 ? 1 : 7)) % 8;
        }
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setBrush(QColor(190, 225, 255, 70));
        p.drawEllipse(at, 3.5, 3.5);
    }
}

// The device: a chip with pins, a firmware arrow coming down into it.
void drawDevice(QPainter& p) {
    const QPointF centre(560, 128);
    QRadialGradient glow(centre, 110);
    glow.setColorAt(0, QColor(120, 200, 255, 110));
    glow.setColorAt(1, QColor(120, 200, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, 110, 110);

    const QRectF chip(centre.x() - 42, centre.y() - 22, 84, 84);
    p.setPen(QPen(QColor(225, 238, 250), 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 5; ++i) {
        const double offset = chip.left() + 14 + i * 14;
        p.drawLine(QPointF(offset, chip.top() - 10), QPointF(offset, chip.top()));
        p.drawLine(QPointF(offset, chip.bottom()), QPointF(offset, chip.bottom() + 10));
        const double side = chip.top() + 14 + i * 14;
        p.drawLine(QPointF(chip.left() - 10, side), QPointF(chip.left(), side));
        p.drawLine(QPointF(chip.right(), side), QPointF(chip.right() + 10, side));
    }
    QLinearGradient body(chip.topLeft(), chip.bottomRight());
    body.setColorAt(0, QColor(40, 52, 66));
    body.setColorAt(1, QColor(16, 22, 30));
    p.setPen(QPen(QColor(225, 238, 250), 2));
    p.setBrush(body);
    p.drawRoundedRect(chip, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(QPointF(chip.left() + 14, chip.top() + 14), 4, 4);

    // The arrow: firmware going into the device.
    const double x = centre.x();
    QPainterPath arrow;
    arrow.moveTo(x - 11, 10);
    arrow.lineTo(x + 11, 10);
    arrow.lineTo(x + 11, 54);
    arrow.lineTo(x + 25, 54);
    arrow.lineTo(x, 84);
    arrow.lineTo(x - 25, 54);
    arrow.lineTo(x - 11, 54);
    arrow.closeSubpath();
    QLinearGradient arrowFill(QPointF(x, 10), QPointF(x, 84));
    arrowFill.setColorAt(0, QColor(140, 230, 160, 40));
    arrowFill.setColorAt(0.45, QColor(110, 220, 140));
    arrowFill.setColorAt(1, QColor(60, 190, 100));
    p.setPen(QPen(QColor(20, 90, 45), 1.5));
    p.setBrush(arrowFill);
    p.drawPath(arrow);
}

QImage background() {
    QImage image(BackgroundWidth, BackgroundHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, BackgroundWidth, BackgroundHeight);
    sky.setColorAt(0, QColor(8, 44, 84));
    sky.setColorAt(0.55, QColor(18, 86, 148));
    sky.setColorAt(1, QColor(34, 124, 190));
    p.fillRect(image.rect(), sky);

    // Two soft bands across the picture.
    for (int band = 0; band < 2; ++band) {
        QPainterPath wave;
        const double base = 150 + band * 40;
        wave.moveTo(0, base);
        wave.cubicTo(200, base - 70, 420, base + 50, BackgroundWidth, base - 40);
        wave.lineTo(BackgroundWidth, BackgroundHeight);
        wave.lineTo(0, BackgroundHeight);
        wave.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, band == 0 ? 18 : 26));
        p.drawPath(wave);
    }
    Sequence random;
    drawTraces(p, random);
    drawDevice(p);
    return image;
}

enum class Mark { Forward, Back, Cross };

QImage glyph(QColor light, QColor dark, Mark mark) {
    QImage image(GlyphSize, GlyphSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(3, 3, GlyphSize - 6, GlyphSize - 6);
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(140), 2.5));
    p.setBrush(fill);
    p.drawEllipse(disc);
    // A gloss on the upper half.
    QLinearGradient gloss(disc.topLeft(), QPointF(disc.left(), disc.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 110));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(disc.adjusted(6, 3, -6, -disc.height() / 2));

    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double c = GlyphSize / 2.0;
    switch (mark) {
        case Mark::Forward:
            p.drawLine(QPointF(c - 13, c), QPointF(c + 12, c));
            p.drawPolyline(QList<QPointF>{{c + 1, c - 12}, {c + 13, c}, {c + 1, c + 12}});
            break;
        case Mark::Back:
            p.drawLine(QPointF(c + 13, c), QPointF(c - 12, c));
            p.drawPolyline(QList<QPointF>{{c - 1, c - 12}, {c - 13, c}, {c - 1, c + 12}});
            break;
        case Mark::Cross:
            p.drawLine(QPointF(c - 11, c - 11), QPointF(c + 11, c + 11));
            p.drawLine(QPointF(c + 11, c - 11), QPointF(c - 11, c + 11));
            break;
    }
    return image;
}

bool save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: installer_artwork <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const bool written =
        save(background(), folder + QStringLiteral("background.jpg"), "jpeg", 92) &&
        save(glyph(QColor(92, 196, 110), QColor(30, 130, 60), Mark::Forward),
             folder + QStringLiteral("glyph-continue.png"), "png") &&
        save(glyph(QColor(120, 170, 225), QColor(40, 90, 160), Mark::Back),
             folder + QStringLiteral("glyph-back.png"), "png") &&
        save(glyph(QColor(240, 120, 110), QColor(190, 45, 40), Mark::Cross),
             folder + QStringLiteral("glyph-cancel.png"), "png");
    return written ? 0 : 1;
}
