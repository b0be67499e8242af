#pragma once

#include <QWidget>

// Horizontal bar gauge: a navy bar on the button face, no text. The position is always kept
// inside [minimum, maximum], so callers may step past either end.
class BarGauge : public QWidget {
    Q_OBJECT

public:
    static const QColor BarColor;

    explicit BarGauge(QWidget* parent = nullptr);

    int minValue() const { return Minimum; }
    int maxValue() const { return Maximum; }
    int progress() const { return Position; }

    // A maximum below the minimum is raised to it; the position follows a lowered maximum.
    void setMaxValue(int maximum);
    void setProgress(int position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int Minimum = 0;
    int Maximum = 100;
    int Position = 0;
};
