#pragma once

#include "Datenrheie.h"
#include "NotifyEvent.h"

#include <QString>
#include <QWidget>

class QPainter;

// Layout values of one paint, in pixels except S (value per part).
struct TDiagramLayout {
    int L = 0;  // left edge of the plot, where the value axis stands
    int B = 0;  // base line, where the point axis stands
    int W = 0;  // plot width
    int H = 0;  // plot height, a multiple of the parts
    int P = 0;  // pixels per part
    float S = 0.0f;
    int D = 0;  // point spacing; 0 with fewer than two points
};

// Line chart of one series of up to 100 points over a value axis with labelled parts, grid and
// help lines and an optional marker line (the special level).
//
// The titles are measured with the widget's font when they are set, so set the font first.
class TNorvDiagram : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString KopfText READ KopfText WRITE SetKopfText)
    Q_PROPERTY(QString XAxisText READ XAxisText WRITE SetXAxisText)
    Q_PROPERTY(float YAxisMinimum READ YAxisMinimum WRITE SetYAxisMinimum)
    Q_PROPERTY(float YAxisMaximum READ YAxisMaximum WRITE SetYAxisMaximum)
    Q_PROPERTY(int YAxisParts READ YAxisParts WRITE SetYAxisParts)
    Q_PROPERTY(int YAxisHelpLines READ YAxisHelpLines WRITE SetYAxisHelpLines)
    Q_PROPERTY(float YSpecialLevel READ YSpecialLevel WRITE SetYSpecialLevel)
    Q_PROPERTY(bool YSpecialLevelOn MEMBER YSpecialLevelOn)

public:
    static constexpr int MaxHelpLines = 10;

    explicit TNorvDiagram(QWidget* owner = nullptr);

    QString KopfText() const;
    void SetKopfText(const QString& text);
    QString XAxisText() const;
    void SetXAxisText(const QString& text);
    float YAxisMinimum() const;
    void SetYAxisMinimum(float value);
    float YAxisMaximum() const;
    void SetYAxisMaximum(float value);
    int YAxisParts() const;
    void SetYAxisParts(int value);
    int YAxisHelpLines() const;
    // Clamped to 0..MaxHelpLines.
    void SetYAxisHelpLines(int value);
    float YSpecialLevel() const;
    // Ignored unless YAxisMinimum <= value <= YAxisMaximum.
    void SetYSpecialLevel(float value);

    bool YSpecialLevelOn = false;
    // Raised after the chart has been drawn.
    TNotifyEvent OnPaint;

    // Adds a point (dropped when the series is full) and repaints.
    void addPoint(float x, float y);
    // Removes every point and repaints.
    void clearRheie();
    const TDatenRheie& rheie() const;

    // The layout the next paint uses.
    TDiagramLayout layout() const;
    // Whether the axis can be divided: at least one part and a finite, non-empty value range.
    bool plottable() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int rowOf(float value, const TDiagramLayout& lay) const;
    int clampedRowOf(float value, const TDiagramLayout& lay) const;
    void drawBackground(QPainter& painter) const;
    void drawTitles(QPainter& painter) const;
    void drawValueAxis(QPainter& painter, const TDiagramLayout& lay) const;
    void drawGrid(QPainter& painter, const TDiagramLayout& lay) const;
    void drawPointAxis(QPainter& painter, const TDiagramLayout& lay) const;
    void drawAxes(QPainter& painter, const TDiagramLayout& lay) const;
    void drawSpecialLevel(QPainter& painter, const TDiagramLayout& lay) const;
    void drawSeries(QPainter& painter, const TDiagramLayout& lay) const;

    // What the published properties read back; their getters take the plain names.
    struct PropertyValues {
        QString kopfText;
        QString xAxisText;
        float yAxisMinimum = 0.0f;
        float yAxisMaximum = 5.0f;
        int yAxisParts = 5;
        int yAxisHelpLines = 0;
        float ySpecialLevel = 0.0f;
    };

    PropertyValues Values;
    int KopfWidth = 0;
    int KopfHeight = 0;  // th: the unit of every margin
    int XAxisWidth = 0;
    int XAxisHeight = 0;
    TDatenRheie Rheie;
};
