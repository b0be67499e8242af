/*
 * Checks a series of points with a fixed capacity, filled by addPoint and read back by index. A
 * table of values covers the label text, and the plain tests cover the limits of capacity and
 * index and the reuse after clearing.
 */
#include "Datenrheie.h"
#include "Printers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LabelCase {
    float value;
    const char* label;
};

void PrintTo(const LabelCase& c, std::ostream* out) {
    *out << c.value;
}

class DatenrheieLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(DatenrheieLabel, FormatsBothLabelsWithOneDecimalAndCutsToNineCharacters) {
    TDatenRheie rheie(10);
    rheie.addPoint(GetParam().value, GetParam().value);
    EXPECT_EQ(rheie.point(0).xLabel.toStdString(), GetParam().label);
    EXPECT_EQ(rheie.point(0).yLabel.toStdString(), GetParam().label);
    EXPECT_EQ(rheie.point(0).yValue, GetParam().value);
}

// A short number gets a leading zero, so 3 becomes "03.0", while "-2.5" already has four
// characters. The nearest float to 123456789 is 123456792, and its text "123456792.0" loses the
// last two of eleven characters.
INSTANTIATE_TEST_SUITE_P(Values, DatenrheieLabel,
                         testing::Values(LabelCase{3.0f, "03.0"}, LabelCase{100.0f, "100.0"},
                                         LabelCase{12.34f, "12.3"}, LabelCase{-2.5f, "-2.5"},
                                         LabelCase{123456789.0f, "123456792"}));

TEST(Datenrheie, CapacityIsCutToOneHundredAndExtraPointsAreDropped) {
    TDatenRheie large(256);
    EXPECT_EQ(large.capacity(), 100);
    // The loop offers 101 points. The last one, 100, is dropped, so index 99 still holds 99.0.
    for (int i = 0; i < 101; ++i) {
        large.addPoint(static_cast<float>(i), 1.0f);
    }
    EXPECT_EQ(large.count(), 100);
    EXPECT_EQ(large.point(99).xLabel, QStringLiteral("99.0"));

    TDatenRheie small(2);
    small.addPoint(1.0f, 1.0f);
    small.addPoint(2.0f, 2.0f);
    small.addPoint(3.0f, 3.0f);
    EXPECT_EQ(small.count(), 2);
    EXPECT_EQ(small.point(1).yValue, 2.0f);

    EXPECT_EQ(TDatenRheie(-4).capacity(), 0);
}

TEST(Datenrheie, IndexBeyondTheCountYieldsTheLastPoint) {
    TDatenRheie rheie(10);
    rheie.addPoint(1.0f, 10.0f);
    rheie.addPoint(2.0f, 20.0f);
    EXPECT_EQ(rheie.point(0).yValue, 10.0f);
    // Index 2 is the first one past two points.
    EXPECT_EQ(rheie.point(2).yValue, 20.0f);
    EXPECT_EQ(rheie.point(50).yValue, 20.0f);
}

TEST(Datenrheie, ClearEmptiesTheSeriesAndKeepsItUsable) {
    TDatenRheie rheie(3);
    rheie.addPoint(1.0f, 1.0f);
    rheie.addPoint(2.0f, 2.0f);
    rheie.clear();
    EXPECT_EQ(rheie.count(), 0);
    rheie.addPoint(7.0f, 70.0f);
    EXPECT_EQ(rheie.count(), 1);
    EXPECT_EQ(rheie.point(0).xLabel, QStringLiteral("07.0"));
}

}  // namespace
