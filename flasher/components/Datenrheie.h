#pragma once

#include <QString>

#include <vector>

// One point of a series. The x value is kept only as its label.
struct TDatenPunkt {
    QString xLabel;
    QString yLabel;  // kept for callers; the chart never draws it
    float yValue = 0.0f;
};

// The data series a chart draws: up to 100 points in insertion order.
class TDatenRheie {
public:
    static constexpr int MaxPoints = 100;
    // Labels are fixed-size fields in the series' data model: longer texts are cut.
    static constexpr int LabelLength = 9;

    // The requested capacity is cut to 0..MaxPoints.
    explicit TDatenRheie(int capacity);

    // Adds a point, or nothing when the series is full.
    void addPoint(float x, float y);
    void clear();
    int count() const;
    int capacity() const;
    // An index at or beyond count() yields the last point; the series must not be empty and the
    // index must not be negative.
    const TDatenPunkt& point(int index) const;

private:
    // "%04.1f" of the value, cut to LabelLength characters.
    static QString label(float value);

    int Capacity;
    std::vector<TDatenPunkt> Points;
};
