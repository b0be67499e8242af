/*
 * Paints a line chart of a bounded point series into a widget. Changes to the scale, the grid or
 * the points repaint at once, while new titles and a new special level wait for the next paint.
 * Each paint of a plottable chart derives a fresh layout from the widget's size, the cached title
 * height, the axis settings and the point count, and hands it to the drawing steps, so they agree
 * on one integer pixel grid. The steps run back to front, with the curve last.
 */
#include "Norvdiagram.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

const QColor titleColour(0, 128, 0);
const QColor axisColour(128, 128, 128);

// The series is created with room for more points than it can hold; it keeps the smaller count.
constexpr int requestedCapacity = 256;

// Text placed by its top-left corner, as the titles and labels are laid out.
void drawTextAt(QPainter& painter, int x, int y, const QString& text) {
    // drawText takes y as the baseline, so the ascent moves the text down until its top is at y.
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

QString valueLabel(float value) {
    // 12.5 gives "12.50"; 1234567.5 gives ten characters and loses the last one to the cut.
    return QString::asprintf("%04.2f", static_cast<double>(value)).left(TDatenRheie::LabelLength);
}

}  // namespace

TNorvDiagram::TNorvDiagram(QWidget* owner) : QWidget(owner), Rheie(requestedCapacity) {
    resize(300, 200);
    SetKopfText(QStringLiteral("KopfText"));
    SetXAxisText(QStringLiteral("XAxisText"));
}

QString TNorvDiagram::KopfText() const {
    return Values.kopfText;
}

// Measures the text with the font in force now. KopfHeight is also the spacing unit of the layout,
// so margins, label offsets and tick lengths follow it.
void TNorvDiagram::SetKopfText(const QString& text) {
    Values.kopfText = text;
    const QFontMetrics metrics = fontMetrics();
    KopfWidth = metrics.horizontalAdvance(text);
    KopfHeight = metrics.height();
}

QString TNorvDiagram::XAxisText() const {
    return Values.xAxisText;
}

void TNorvDiagram::SetXAxisText(const QString& text) {
    Values.xAxisText = text;
    const QFontMetrics metrics = fontMetrics();
    XAxisWidth = metrics.horizontalAdvance(text);
    XAxisHeight = metrics.height();
}

float TNorvDiagram::YAxisMinimum() const {
    return Values.yAxisMinimum;
}

void TNorvDiagram::SetYAxisMinimum(float value) {
    Values.yAxisMinimum = value;
    repaint();
}

float TNorvDiagram::YAxisMaximum() const {
    return Values.yAxisMaximum;
}

void TNorvDiagram::SetYAxisMaximum(float value) {
    Values.yAxisMaximum = value;
    repaint();
}

int TNorvDiagram::YAxisParts() const {
    return Values.yAxisParts;
}

void TNorvDiagram::SetYAxisParts(int value) {
    Values.yAxisParts = value;
    repaint();
}

int TNorvDiagram::YAxisHelpLines() const {
    return Values.yAxisHelpLines;
}

void TNorvDiagram::SetYAxisHelpLines(int value) {
    // The lower bound keeps the divisor in drawGrid, help lines + 1, at 1 or more.
    Values.yAxisHelpLines = std::clamp(value, 0, MaxHelpLines);
    repaint();
}

float TNorvDiagram::YSpecialLevel() const {
    return Values.ySpecialLevel;
}

void TNorvDiagram::SetYSpecialLevel(float value) {
    // A level outside the current range is ignored and the old one stays; NaN fails both
    // comparisons. A later change of the range does not check the level again.
    if (Values.yAxisMinimum <= value && value <= Values.yAxisMaximum) {
        Values.ySpecialLevel = value;
    }
}

// Repaints for every call, even when the full series drops the point.
void TNorvDiagram::addPoint(float x, float y) {
    Rheie.addPoint(x, y);
    repaint();
}

void TNorvDiagram::clearRheie() {
    Rheie.clear();
    repaint();
}

const TDatenRheie& TNorvDiagram::rheie() const {
    return Rheie;
}

// Example with th = 16, a label width of 40, a 300 x 200 widget, 5 parts and 5 points: L = 56, B =
// 136, W = 212, H = 88 cut to 85, P = 17 and D = 53.
TDiagramLayout TNorvDiagram::layout() const {
    const int th = KopfHeight;
    TDiagramLayout lay;
    lay.L = fontMetrics().horizontalAdvance(QStringLiteral("  0.00")) + th;
    lay.B = height() - 4 * th;
    lay.W = width() - lay.L - 2 * th;
    lay.H = lay.B - 3 * th;
    if (Values.yAxisParts >= 1) {
        // Cuts the height to a multiple of the parts, so that every part has the same whole number
        // of pixels and the top grid line meets the end of the axis.
        lay.H = lay.H / Values.yAxisParts * Values.yAxisParts;
        lay.S = (Values.yAxisMaximum - Values.yAxisMinimum) / static_cast<float>(Values.yAxisParts);
        lay.P = lay.H / Values.yAxisParts;
    }
    if (Rheie.count() > 1) {
        // Needs two points, since one would divide by zero. The division drops the remainder: 100
        // points over 212 pixels get D = 2, and the last one stands at 198, short of the right
        // edge.
        lay.D = lay.W / (Rheie.count() - 1);
    }
    return lay;
}

bool TNorvDiagram::plottable() const {
    const float range = Values.yAxisMaximum - Values.yAxisMinimum;
    // The check on the difference also catches infinite or NaN limits, and finite ones whose
    // difference overflows.
    return Values.yAxisParts >= 1 && std::isfinite(range) && range != 0.0f;
}

QSize TNorvDiagram::sizeHint() const {
    return {300, 200};
}

void TNorvDiagram::paintEvent(QPaintEvent* /*event*/) {
    {
        QPainter painter(this);
        drawBackground(painter);
        drawTitles(painter);
        // Everything below divides by the parts or the value range.
        if (plottable()) {
            const TDiagramLayout lay = layout();
            drawValueAxis(painter, lay);
            drawGrid(painter, lay);
            drawPointAxis(painter, lay);
            drawAxes(painter, lay);
            if (YSpecialLevelOn) {
                drawSpecialLevel(painter, lay);
            }
            drawSeries(painter, lay);
        }
    }
    // The inner block has destroyed the painter by now, so the handler can open its own on this
    // widget; a paint device takes only one at a time.
    if (OnPaint) {
        OnPaint(this);
    }
}

// Rows grow downwards, so the offset is subtracted from the base line: 2.5 in a range of 0 to 10
// with H = 85 and B = 136 gives 21.25, cut to 21, and row 115.
int TNorvDiagram::rowOf(float value, const TDiagramLayout& lay) const {
    const float offset = (value - Values.yAxisMinimum) /
                         (Values.yAxisMaximum - Values.yAxisMinimum) * static_cast<float>(lay.H);
    // A level far outside a narrowed range still needs a row that fits an int.
    constexpr float farOff = 1.0e6f;
    return lay.B - static_cast<int>(std::clamp(offset, -farOff, farOff));
}

// Keeps the curve inside the plot: values beyond the range run along its top or base line. NaN
// fails both comparisons and lands on the base line.
int TNorvDiagram::clampedRowOf(float value, const TDiagramLayout& lay) const {
    if (value >= Values.yAxisMaximum) {
        return lay.B - lay.H;
    }
    if (value > Values.yAxisMinimum) {
        return rowOf(value, lay);
    }
    return lay.B;
}

void TNorvDiagram::drawBackground(QPainter& painter) const {
    const int right = width() - 1;
    const int bottom = height() - 1;
    // The plain window background (as behind text and lists) with raised 3-D edges.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, bottom, 0, 0);
    painter.drawLine(0, 0, right, 0);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(right, 0, right, bottom);
    painter.drawLine(right, bottom, 0, bottom);
}

void TNorvDiagram::drawTitles(QPainter& painter) const {
    painter.setPen(titleColour);
    drawTextAt(painter, (width() - KopfWidth) / 2, KopfHeight, Values.kopfText);
    drawTextAt(painter, (width() - XAxisWidth) / 2, height() - (3 * XAxisHeight) / 2,
               Values.xAxisText);
}

void TNorvDiagram::drawValueAxis(QPainter& painter, const TDiagramLayout& lay) const {
    const int th = KopfHeight;
    painter.setPen(QPen(axisColour, 1));
    const auto drawLabel = [&](float value, int y) {
        const QString text = valueLabel(value);
        // Right-aligns the label to end th left of the axis, clear of the ticks, which reach out
        // only th / 2.
        drawTextAt(painter, lay.L - th - painter.fontMetrics().horizontalAdvance(text), y, text);
    };
    drawLabel(Values.yAxisMinimum, lay.B - th / 2);
    for (int i = 1; i <= Values.yAxisParts; ++i) {
        // Half a text height up centres the label on its grid line; the extra 1 matches the row
        // used for ticks and grid.
        drawLabel(Values.yAxisMinimum + static_cast<float>(i) * lay.S,
                  lay.B - 1 - th / 2 - i * lay.P);
    }
    for (int i = 1; i <= Values.yAxisParts; ++i) {
        const int row = lay.B - 1 - i * lay.P;
        painter.drawLine(lay.L - th / 2, row, lay.L, row);
    }
}

void TNorvDiagram::drawGrid(QPainter& painter, const TDiagramLayout& lay) const {
    const QPen solid(axisColour, 1);
    const QPen dotted(axisColour, 1, Qt::DotLine);
    for (int i = 1; i <= Values.yAxisParts; ++i) {
        const int row = lay.B - 1 - i * lay.P;
        painter.setPen(solid);
        painter.drawLine(lay.L, row, lay.L + lay.W, row);
        // Help lines share the band below grid line i evenly.
        painter.setPen(dotted);
        for (int j = 1; j <= Values.yAxisHelpLines; ++j) {
            // Multiplying before dividing keeps rounding errors from adding up: P = 17 with 4 help
            // lines gives offsets 3, 6, 10 and 13, where a fixed step of 3 would end at 12.
            const int helpRow = row + j * lay.P / (Values.yAxisHelpLines + 1);
            painter.drawLine(lay.L, helpRow, lay.L + lay.W, helpRow);
        }
    }
}

void TNorvDiagram::drawPointAxis(QPainter& painter, const TDiagramLayout& lay) const {
    const int th = KopfHeight;
    painter.setPen(QPen(axisColour, 1));
    for (int k = 0; k < Rheie.count(); ++k) {
        const int x = lay.L + k * lay.D;
        const QString& text = Rheie.point(k).xLabel;
        // Centres the label under its tick, th below the base line, while the tick itself ends at
        // th / 2.
        drawTextAt(painter, x - painter.fontMetrics().horizontalAdvance(text) / 2, lay.B + th,
                   text);
        painter.drawLine(x, lay.B, x, lay.B + th / 2);
    }
    painter.setPen(QPen(axisColour, 1, Qt::DotLine));
    for (int k = 0; k < Rheie.count(); ++k) {
        const int x = lay.L + k * lay.D;
        painter.drawLine(x, lay.B, x, lay.B - lay.H);
    }
}

// Comes after the grid so that the thicker black lines cover the grey ones along the left and
// bottom edges.
void TNorvDiagram::drawAxes(QPainter& painter, const TDiagramLayout& lay) const {
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(lay.L, lay.B, lay.L + lay.W, lay.B);
    painter.drawLine(lay.L, lay.B, lay.L, lay.B - lay.H);
}

void TNorvDiagram::drawSpecialLevel(QPainter& painter, const TDiagramLayout& lay) const {
    painter.setPen(QPen(Qt::blue, 1));
    // Uses the unclamped row, so a level left outside a narrowed range is not drawn on the plot's
    // edge as if it lay there.
    const int row = rowOf(Values.ySpecialLevel, lay);
    painter.drawLine(lay.L, row, lay.L + lay.W, row);
}

void TNorvDiagram::drawSeries(QPainter& painter, const TDiagramLayout& lay) const {
    if (Rheie.count() == 0) {
        return;
    }
    painter.setPen(QPen(Qt::red, 1));
    // A lone point still shows: a zero-length line leaves one pixel.
    QPoint from(lay.L, clampedRowOf(Rheie.point(0).yValue, lay));
    for (int k = 0; k < Rheie.count(); ++k) {
        // Uses the same x as the point's tick and dotted line in drawPointAxis; the two must
        // change together.
        const QPoint to(lay.L + k * lay.D, clampedRowOf(Rheie.point(k).yValue, lay));
        painter.drawLine(from, to);
        from = to;
    }
}
