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
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

QString valueLabel(float value) {
    return QString::asprintf("%04.2f", static_cast<double>(value)).left(TDatenRheie::LabelLength);
}

}  // namespace

TNorvDiagram::TNorvDiagram(QWidget* owner) : QWidget(owner), rheie_(requestedCapacity) {
    resize(300, 200);
    SetKopfText(QStringLiteral("KopfText"));
    SetXAxisText(QStringLiteral("XAxisText"));
}

QString TNorvDiagram::KopfText() const {
    return kopfText_;
}

void TNorvDiagram::SetKopfText(const QString& text) {
    kopfText_ = text;
    const QFontMetrics metrics = fontMetrics();
    kopfWidth_ = metrics.horizontalAdvance(text);
    kopfHeight_ = metrics.height();
}

QString TNorvDiagram::XAxisText() const {
    return xAxisText_;
}

void TNorvDiagram::SetXAxisText(const QString& text) {
    xAxisText_ = text;
    const QFontMetrics metrics = fontMetrics();
    xAxisWidth_ = metrics.horizontalAdvance(text);
    xAxisHeight_ = metrics.height();
}

float TNorvDiagram::YAxisMinimum() const {
    return yAxisMinimum_;
}

void TNorvDiagram::SetYAxisMinimum(float value) {
    yAxisMinimum_ = value;
    repaint();
}

float TNorvDiagram::YAxisMaximum() const {
    return yAxisMaximum_;
}

void TNorvDiagram::SetYAxisMaximum(float value) {
    yAxisMaximum_ = value;
    repaint();
}

int TNorvDiagram::YAxisParts() const {
    return yAxisParts_;
}

void TNorvDiagram::SetYAxisParts(int value) {
    yAxisParts_ = value;
    repaint();
}

int TNorvDiagram::YAxisHelpLines() const {
    return yAxisHelpLines_;
}

void TNorvDiagram::SetYAxisHelpLines(int value) {
    yAxisHelpLines_ = std::clamp(value, 0, MaxHelpLines);
    repaint();
}

float TNorvDiagram::YSpecialLevel() const {
    return ySpecialLevel_;
}

void TNorvDiagram::SetYSpecialLevel(float value) {
    if (yAxisMinimum_ <= value && value <= yAxisMaximum_) {
        ySpecialLevel_ = value;
    }
}

void TNorvDiagram::addPoint(float x, float y) {
    rheie_.addPoint(x, y);
    repaint();
}

void TNorvDiagram::clearRheie() {
    rheie_.clear();
    repaint();
}

const TDatenRheie& TNorvDiagram::rheie() const {
    return rheie_;
}

TDiagramLayout TNorvDiagram::layout() const {
    const int th = kopfHeight_;
    TDiagramLayout lay;
    lay.L = fontMetrics().horizontalAdvance(QStringLiteral("  0.00")) + th;
    lay.B = height() - 4 * th;
    lay.W = width() - lay.L - 2 * th;
    lay.H = lay.B - 3 * th;
    if (yAxisParts_ >= 1) {
        lay.H = lay.H / yAxisParts_ * yAxisParts_;
        lay.S = (yAxisMaximum_ - yAxisMinimum_) / static_cast<float>(yAxisParts_);
        lay.P = lay.H / yAxisParts_;
    }
    if (rheie_.count() > 1) {
        lay.D = lay.W / (rheie_.count() - 1);
    }
    return lay;
}

bool TNorvDiagram::plottable() const {
    const float range = yAxisMaximum_ - yAxisMinimum_;
    return yAxisParts_ >= 1 && std::isfinite(range) && range != 0.0f;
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
    if (OnPaint) {
        OnPaint(this);
    }
}

int TNorvDiagram::rowOf(float value, const TDiagramLayout& lay) const {
    const float offset =
        (value - yAxisMinimum_) / (yAxisMaximum_ - yAxisMinimum_) * static_cast<float>(lay.H);
    // A level far outside a narrowed range still needs a row that fits an int.
    constexpr float farOff = 1.0e6f;
    return lay.B - static_cast<int>(std::clamp(offset, -farOff, farOff));
}

int TNorvDiagram::clampedRowOf(float value, const TDiagramLayout& lay) const {
    if (value >= yAxisMaximum_) {
        return lay.B - lay.H;
    }
    if (value > yAxisMinimum_) {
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
    drawTextAt(painter, (width() - kopfWidth_) / 2, kopfHeight_, kopfText_);
    drawTextAt(painter, (width() - xAxisWidth_) / 2, height() - (3 * xAxisHeight_) / 2, xAxisText_);
}

void TNorvDiagram::drawValueAxis(QPainter& painter, const TDiagramLayout& lay) const {
    const int th = kopfHeight_;
    painter.setPen(QPen(axisColour, 1));
    const auto drawLabel = [&](float value, int y) {
        const QString text = valueLabel(value);
        drawTextAt(painter, lay.L - th - painter.fontMetrics().horizontalAdvance(text), y, text);
    };
    drawLabel(yAxisMinimum_, lay.B - th / 2);
    for (int i = 1; i <= yAxisParts_; ++i) {
        drawLabel(yAxisMinimum_ + static_cast<float>(i) * lay.S, lay.B - 1 - th / 2 - i * lay.P);
    }
    for (int i = 1; i <= yAxisParts_; ++i) {
        const int row = lay.B - 1 - i * lay.P;
        painter.drawLine(lay.L - th / 2, row, lay.L, row);
    }
}

void TNorvDiagram::drawGrid(QPainter& painter, const TDiagramLayout& lay) const {
    const QPen solid(axisColour, 1);
    const QPen dotted(axisColour, 1, Qt::DotLine);
    for (int i = 1; i <= yAxisParts_; ++i) {
        const int row = lay.B - 1 - i * lay.P;
        painter.setPen(solid);
        painter.drawLine(lay.L, row, lay.L + lay.W, row);
        // Help lines share the band below grid line i evenly.
        painter.setPen(dotted);
        for (int j = 1; j <= yAxisHelpLines_; ++j) {
            const int helpRow = row + j * lay.P / (yAxisHelpLines_ + 1);
            painter.drawLine(lay.L, helpRow, lay.L + lay.W, helpRow);
        }
    }
}

void TNorvDiagram::drawPointAxis(QPainter& painter, const TDiagramLayout& lay) const {
    const int th = kopfHeight_;
    painter.setPen(QPen(axisColour, 1));
    for (int k = 0; k < rheie_.count(); ++k) {
        const int x = lay.L + k * lay.D;
        const QString& text = rheie_.point(k).xLabel;
        drawTextAt(painter, x - painter.fontMetrics().horizontalAdvance(text) / 2, lay.B + th,
                   text);
        painter.drawLine(x, lay.B, x, lay.B + th / 2);
    }
    painter.setPen(QPen(axisColour, 1, Qt::DotLine));
    for (int k = 0; k < rheie_.count(); ++k) {
        const int x = lay.L + k * lay.D;
        painter.drawLine(x, lay.B, x, lay.B - lay.H);
    }
}

void TNorvDiagram::drawAxes(QPainter& painter, const TDiagramLayout& lay) const {
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(lay.L, lay.B, lay.L + lay.W, lay.B);
    painter.drawLine(lay.L, lay.B, lay.L, lay.B - lay.H);
}

void TNorvDiagram::drawSpecialLevel(QPainter& painter, const TDiagramLayout& lay) const {
    painter.setPen(QPen(Qt::blue, 1));
    const int row = rowOf(ySpecialLevel_, lay);
    painter.drawLine(lay.L, row, lay.L + lay.W, row);
}

void TNorvDiagram::drawSeries(QPainter& painter, const TDiagramLayout& lay) const {
    if (rheie_.count() == 0) {
        return;
    }
    painter.setPen(QPen(Qt::red, 1));
    // A lone point still shows: a zero-length line leaves one pixel.
    QPoint from(lay.L, clampedRowOf(rheie_.point(0).yValue, lay));
    for (int k = 0; k < rheie_.count(); ++k) {
        const QPoint to(lay.L + k * lay.D, clampedRowOf(rheie_.point(k).yValue, lay));
        painter.drawLine(from, to);
        from = to;
    }
}
