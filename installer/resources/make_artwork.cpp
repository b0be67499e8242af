// Draws the wizard's built-in artwork (the background of the upper area and the three button
// glyphs), the kit's icon in every size (icon/) and, given a second folder, the kit's page
// pictures. The output is committed; run this only to change the pictures:
//   cmake --build <build> --target installer_artwork
//   <build>/installer/installer_artwork installer/resources kit/pictures
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int BackgroundWidth = 642;
constexpr int BackgroundHeight = 229;
constexpr int GlyphSize = 64;
constexpr int IconSizes[] = {16, 20, 22, 24, 32, 40, 48, 64, 128, 256};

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
void drawDevice(QPainter& p, QPointF centre = QPointF(560, 128)) {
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

// The backdrop every picture shares: a diagonal gradient through three colours, two soft bands.
void drawBackdrop(QPainter& p, QColor dark, QColor middle, QColor light) {
    QLinearGradient sky(0, 0, BackgroundWidth, BackgroundHeight);
    sky.setColorAt(0, dark);
    sky.setColorAt(0.55, middle);
    sky.setColorAt(1, light);
    p.fillRect(QRect(0, 0, BackgroundWidth, BackgroundHeight), sky);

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
}

QImage background() {
    QImage image(BackgroundWidth, BackgroundHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawBackdrop(p, QColor(8, 44, 84), QColor(18, 86, 148), QColor(34, 124, 190));
    Sequence random;
    drawTraces(p, random);
    drawDevice(p);
    return image;
}

// The kit's page pictures. The page text covers the left three quarters of the picture, so each
// picture's motif sits in the right quarter, centred at MotifCentre.
const QPointF MotifCentre(560, 110);

enum class Motif { Welcome, Usb, Update, Done, Error };

// A USB plug on its cable, pointing down.
void drawUsbPlug(QPainter& p) {
    const double x = MotifCentre.x();
    QRadialGradient glow(MotifCentre, 105);
    glow.setColorAt(0, QColor(120, 200, 255, 100));
    glow.setColorAt(1, QColor(120, 200, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(MotifCentre, 105, 105);

    QPainterPath cable;
    cable.moveTo(x - 70, 0);
    cable.cubicTo(x - 60, 40, x, 10, x, 52);
    p.setPen(QPen(QColor(30, 36, 44), 11, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);

    const QRectF body(x - 26, 50, 52, 78);
    QLinearGradient bodyFill(body.topLeft(), body.topRight());
    bodyFill.setColorAt(0, QColor(46, 54, 66));
    bodyFill.setColorAt(0.5, QColor(80, 92, 108));
    bodyFill.setColorAt(1, QColor(40, 46, 56));
    p.setPen(QPen(QColor(225, 238, 250), 2));
    p.setBrush(bodyFill);
    p.drawRoundedRect(body, 9, 9);

    const QRectF shell(x - 19, 128, 38, 54);
    QLinearGradient metal(shell.topLeft(), shell.topRight());
    metal.setColorAt(0, QColor(170, 178, 188));
    metal.setColorAt(0.5, QColor(240, 244, 248));
    metal.setColorAt(1, QColor(150, 158, 168));
    p.setBrush(metal);
    p.drawRect(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 46, 56));
    p.drawRect(QRectF(x - 10, 140, 7, 7));
    p.drawRect(QRectF(x + 3, 140, 7, 7));

    // The trident mark on the plug's body.
    p.setPen(QPen(QColor(225, 238, 250), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(x, 70), QPointF(x, 112));
    p.drawLine(QPointF(x, 100), QPointF(x - 12, 90));
    p.drawLine(QPointF(x, 94), QPointF(x + 12, 84));
    p.drawEllipse(QPointF(x, 113), 4, 4);
}

// The device with a progress bar beneath it.
void drawUpdate(QPainter& p) {
    drawDevice(p, QPointF(560, 110));
    const QRectF bar(490, 192, 140, 14);
    p.setPen(QPen(QColor(225, 238, 250), 2));
    p.setBrush(QColor(10, 30, 50, 160));
    p.drawRoundedRect(bar, 7, 7);
    QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
    fill.setColorAt(0, QColor(140, 230, 160));
    fill.setColorAt(1, QColor(60, 190, 100));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(bar.adjusted(3, 3, -bar.width() * 0.38, -3), 4, 4);
}

// A round badge with a white mark: a tick for success, an exclamation mark for an error.
void drawBadge(QPainter& p, QColor light, QColor dark, bool tick) {
    const double r = 62;
    QRadialGradient glow(MotifCentre, r + 40);
    glow.setColorAt(0, QColor(255, 255, 255, 70));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(MotifCentre, r + 40, r + 40);

    QLinearGradient fill(MotifCentre - QPointF(0, r), MotifCentre + QPointF(0, r));
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(QColor(255, 255, 255, 220), 4));
    p.setBrush(fill);
    p.drawEllipse(MotifCentre, r, r);

    p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double x = MotifCentre.x();
    const double y = MotifCentre.y();
    if (tick) {
        p.drawPolyline(QList<QPointF>{{x - 30, y + 2}, {x - 8, y + 24}, {x + 32, y - 22}});
    } else {
        p.drawLine(QPointF(x, y - 34), QPointF(x, y + 8));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(x, y + 31), 8, 8);
    }
}

QImage pagePicture(Motif motif) {
    QImage image(BackgroundWidth, BackgroundHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Sequence random;
    switch (motif) {
        case Motif::Welcome:
            drawBackdrop(p, QColor(8, 44, 84), QColor(18, 86, 148), QColor(34, 124, 190));
            drawTraces(p, random);
            drawDevice(p, MotifCentre);
            break;
        case Motif::Usb:
            drawBackdrop(p, QColor(10, 52, 80), QColor(20, 96, 140), QColor(40, 140, 186));
            drawTraces(p, random);
            drawUsbPlug(p);
            break;
        case Motif::Update:
            drawBackdrop(p, QColor(8, 44, 84), QColor(18, 86, 148), QColor(34, 124, 190));
            drawTraces(p, random);
            drawUpdate(p);
            break;
        case Motif::Done:
            drawBackdrop(p, QColor(10, 64, 40), QColor(24, 110, 66), QColor(48, 150, 96));
            drawTraces(p, random);
            drawBadge(p, QColor(110, 220, 140), QColor(30, 140, 70), true);
            break;
        case Motif::Error:
            drawBackdrop(p, QColor(84, 20, 16), QColor(140, 40, 30), QColor(186, 74, 40));
            drawTraces(p, random);
            drawBadge(p, QColor(250, 150, 80), QColor(200, 60, 30), false);
            break;
    }
    return image;
}

enum class Mark { Forward, Back, Cross };

// The glyph drawn at `size` pixels: its shapes are laid out for 64 and scaled as outlines, so
// every size has edges as sharp as its pixels allow. Below 64 the rim and the mark keep a width
// that still shows at 16 pixels.
QImage glyph(QColor light, QColor dark, Mark mark, int size = GlyphSize) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = double(size) / GlyphSize;
    p.scale(scale, scale);
    const QRectF disc(3, 3, GlyphSize - 6, GlyphSize - 6);
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(140), std::max(2.5, 1.0 / scale)));
    p.setBrush(fill);
    p.drawEllipse(disc);
    // A gloss on the upper half.
    QLinearGradient gloss(disc.topLeft(), QPointF(disc.left(), disc.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 110));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(disc.adjusted(6, 3, -6, -disc.height() / 2));

    p.setPen(
        QPen(Qt::white, std::max(7.0, 2.0 / scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: installer_artwork <artwork folder> [<kit pictures folder>]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    bool written = save(background(), folder + QStringLiteral("background.jpg"), "jpeg", 92) &&
                   save(glyph(QColor(92, 196, 110), QColor(30, 130, 60), Mark::Forward),
                        folder + QStringLiteral("glyph-continue.png"), "png") &&
                   save(glyph(QColor(120, 170, 225), QColor(40, 90, 160), Mark::Back),
                        folder + QStringLiteral("glyph-back.png"), "png") &&
                   save(glyph(QColor(240, 120, 110), QColor(190, 45, 40), Mark::Cross),
                        folder + QStringLiteral("glyph-cancel.png"), "png");
    // The kit's icon: the continue glyph in each size the desktop's menus and Windows at 100 to
    // 200 % show, each drawn at its own size (the kit description names the folder; the build
    // makes the programs' icons and the .ico of them).
    written = written && QDir().mkpath(folder + QStringLiteral("icon"));
    for (const int size : IconSizes) {
        written =
            written && save(glyph(QColor(92, 196, 110), QColor(30, 130, 60), Mark::Forward, size),
                            folder + QStringLiteral("icon/tindra-kit-%1.png").arg(size), "png");
    }
    if (written && argc == 3) {
        const QString kit = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
        const struct {
            Motif motif;
            const char* name;
        } pages[] = {{Motif::Welcome, "welcome.jpg"},
                     {Motif::Usb, "usb.jpg"},
                     {Motif::Update, "update.jpg"},
                     {Motif::Done, "done.jpg"},
                     {Motif::Error, "error.jpg"}};
        for (const auto& page : pages) {
            written = written &&
                      save(pagePicture(page.motif), kit + QLatin1String(page.name), "jpeg", 90);
        }
    }
    return written ? 0 : 1;
}
