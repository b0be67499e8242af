/*
 * Renders the diagram widget into an image and compares single pixels with positions worked out
 * from its layout. The fixture fixes font, palette and titles, and most drawing tests then choose
 * a range of 0 to 10 on a 200-pixel plot, where one unit is 20 pixels. Other tests check the
 * stored properties, the layout numbers and which changes paint at once. Distances are given in
 * text heights, so the tests follow the font instead of holding fixed pixel counts.
 */
#include "Norvdiagram.h"
#include "Printers.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The drawing tests look for red in the series, blue in the special level, black in the axes and
// grey in the grid. Pixels are compared exactly, so these must equal the widget's pens.
const QRgb red = qRgb(255, 0, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb black = qRgb(0, 0, 0);
const QRgb grey = qRgb(128, 128, 128);
// Set as Base, Light and Dark of the palette. They differ from each other and from the four pen
// colours, so a pixel tells which part was drawn there.
const QColor background(250, 250, 240);
const QColor highlight(200, 220, 255);
const QColor shadow(60, 40, 20);

// Text is antialiased, so green titles show as pixels where green clearly dominates.
bool isGreenish(QRgb pixel) {
    // The margin of 40 keeps out the greys and the palette colours. The highlight, for example,
    // has green 220 against red 200 and blue 255.
    return qGreen(pixel) > qRed(pixel) + 40 && qGreen(pixel) > qBlue(pixel) + 40;
}

int countPixels(const QImage& image, const std::function<bool(QRgb)>& match) {
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            found += match(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return found;
}

// Goes row by row from the top and left to right in a row, so front() is the topmost, leftmost
// hit. The special level test relies on this order.
std::vector<QPoint> pixelsOf(const QImage& image, QRgb colour) {
    std::vector<QPoint> found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                found.emplace_back(x, y);
            }
        }
    }
    return found;
}

// A diagram with a fixed font and distinct system colours, so layout and pixels are known.
class NorvdiagramTest : public testing::Test {
protected:
    void SetUp() override {
        diagram.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        QPalette palette = diagram.palette();
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::Light, highlight);
        palette.setColor(QPalette::Dark, shadow);
        diagram.setPalette(palette);
        // The titles keep the measurements of the font they were set with.
        diagram.SetKopfText(QStringLiteral("KopfText"));
        diagram.SetXAxisText(QStringLiteral("XAxisText"));
        // The text height, the unit in which the tests express margins and ticks. It has to be
        // taken after the font is set.
        th = QFontMetrics(diagram.font()).height();
    }

    // Height that gives a plot of plotHeight pixels before it is cut to the parts.
    int heightForPlot(int plotHeight) const { return plotHeight + 7 * th; }

    // Range 0..10 in 5 parts on a 200-pixel plot: 40 pixels per part, 20 per unit.
    void useTenUnitRange() {
        diagram.resize(300, heightForPlot(200));
        diagram.SetYAxisMinimum(0.0f);
        diagram.SetYAxisMaximum(10.0f);
        diagram.SetYAxisParts(5);
    }

    QImage render() {
        QImage image(diagram.size(), QImage::Format_RGB32);
        // Magenta is none of the colours looked for, so a spot the widget leaves unpainted cannot
        // pass for one of them.
        image.fill(Qt::magenta);
        diagram.render(&image);
        return image;
    }

    TNorvDiagram diagram;
    int th = 0;
};

TEST_F(NorvdiagramTest, NewDiagramHasItsInitialPropertiesAndShowsBothTitles) {
    TNorvDiagram fresh;
    EXPECT_EQ(fresh.size(), QSize(300, 200));
    EXPECT_EQ(fresh.KopfText(), QStringLiteral("KopfText"));
    EXPECT_EQ(fresh.XAxisText(), QStringLiteral("XAxisText"));
    EXPECT_LT(fresh.YAxisMinimum(), fresh.YAxisMaximum());
    EXPECT_EQ(fresh.YAxisParts(), 5);
    EXPECT_EQ(fresh.YAxisHelpLines(), 0);
    EXPECT_EQ(fresh.YSpecialLevel(), 0.0f);
    EXPECT_FALSE(fresh.YSpecialLevelOn);
    EXPECT_EQ(fresh.rheie().count(), 0);
    EXPECT_EQ(fresh.rheie().capacity(), TDatenRheie::MaxPoints);

    // The image comes from the fixture's diagram, not from `fresh`: its titles are the same, and
    // its font is known.
    const QImage image = render();
    const int h = image.height();
    EXPECT_GT(countPixels(image.copy(0, th, 300, th), isGreenish), 0) << "header at y = th";
    // The strip begins one and a half text heights above the bottom and leaves out the last row,
    // which belongs to the frame.
    const int titleTop = h - (3 * th) / 2;
    EXPECT_GT(countPixels(image.copy(0, titleTop, 300, h - 1 - titleTop), isGreenish), 0)
        << "axis title at the foot";
    EXPECT_EQ(countPixels(image.copy(0, 0, 300, th), isGreenish), 0) << "nothing above the header";
}

TEST_F(NorvdiagramTest, HelpLinesAreClampedToZeroToTen) {
    for (const auto& [given, stored] :
         std::vector<std::pair<int, int>>{{-3, 0}, {25, 10}, {0, 0}, {4, 4}, {10, 10}, {11, 10}}) {
        SCOPED_TRACE(given);
        diagram.SetYAxisHelpLines(given);
        EXPECT_EQ(diagram.YAxisHelpLines(), stored);
    }
}

TEST_F(NorvdiagramTest, SpecialLevelOutsideTheRangeIsIgnored) {
    useTenUnitRange();
    diagram.SetYSpecialLevel(3.0f);
    // The rows build on each other. 12 leaves the 3 set before, 10 is taken because the limits
    // belong to the range, -0.5 leaves that 10, 0 is taken, and 10.01 leaves the 0.
    for (const auto& [given, stored] : std::vector<std::pair<float, float>>{
             {12.0f, 3.0f}, {10.0f, 10.0f}, {-0.5f, 10.0f}, {0.0f, 0.0f}, {10.01f, 0.0f}}) {
        SCOPED_TRACE(given);
        diagram.SetYSpecialLevel(given);
        EXPECT_EQ(diagram.YSpecialLevel(), stored);
    }
}

TEST_F(NorvdiagramTest, RangePartsHelpLinesAndSeriesChangesRepaintAtOnceTitlesAndLevelDoNot) {
    struct Case {
        const char* name;
        std::function<void(TNorvDiagram&)> change;
        bool repaints;
    };
    // The order matters. The series is cleared once while empty and once with a point in it, and
    // the range is -1 to 20 by the time the level of 1 is set, so the level is accepted and still
    // causes no paint.
    const std::vector<Case> cases{
        {"minimum", [](TNorvDiagram& d) { d.SetYAxisMinimum(-1.0f); }, true},
        {"maximum", [](TNorvDiagram& d) { d.SetYAxisMaximum(20.0f); }, true},
        {"parts", [](TNorvDiagram& d) { d.SetYAxisParts(4); }, true},
        {"help lines", [](TNorvDiagram& d) { d.SetYAxisHelpLines(2); }, true},
        {"clear on empty", [](TNorvDiagram& d) { d.clearRheie(); }, true},
        {"add point", [](TNorvDiagram& d) { d.addPoint(1.0f, 2.0f); }, true},
        {"clear", [](TNorvDiagram& d) { d.clearRheie(); }, true},
        {"header", [](TNorvDiagram& d) { d.SetKopfText(QStringLiteral("Head")); }, false},
        {"axis title", [](TNorvDiagram& d) { d.SetXAxisText(QStringLiteral("Axis")); }, false},
        {"special level", [](TNorvDiagram& d) { d.SetYSpecialLevel(1.0f); }, false},
    };
    int paints = 0;
    diagram.OnPaint = [&](QObject* sender) {
        EXPECT_EQ(sender, &diagram);
        ++paints;
    };
    diagram.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&diagram));
    // Works off the paints that showing the window causes, before any are counted.
    QCoreApplication::processEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paints = 0;
        c.change(diagram);
        // No events are processed between the change and this check, so a paint that was merely
        // scheduled does not count.
        EXPECT_EQ(paints > 0, c.repaints);
    }
    EXPECT_EQ(diagram.rheie().count(), 0);
}

TEST_F(NorvdiagramTest, LayoutFollowsFontAndSize) {
    struct Case {
        int plotHeight;
        int parts;
        int cutHeight;
    };
    // The plot is cut to a multiple of the parts: 203 in 5 parts gives 40 each and 200 in all,
    // while one part keeps all 203. Nine pixels in 10 parts give 0 each, so nothing is left.
    for (const Case& c : {Case{203, 5, 200}, Case{200, 5, 200}, Case{203, 1, 203},
                          Case{203, 10, 200}, Case{9, 10, 0}}) {
        SCOPED_TRACE(testing::Message() << c.plotHeight << " in " << c.parts << " parts");
        diagram.resize(320, heightForPlot(c.plotHeight));
        diagram.SetYAxisParts(c.parts);
        const TDiagramLayout lay = diagram.layout();
        const int left =
            QFontMetrics(diagram.font()).horizontalAdvance(QStringLiteral("  0.00")) + th;
        EXPECT_EQ(lay.L, left);
        EXPECT_EQ(lay.B, diagram.height() - 4 * th);
        EXPECT_EQ(lay.W, 320 - left - 2 * th);
        EXPECT_EQ(lay.H, c.cutHeight);
        EXPECT_EQ(lay.P, c.cutHeight / c.parts);
    }

    useTenUnitRange();
    // Three pixels more than the 200 in use, too few for another pixel in each of the 5 parts, so
    // the expected numbers stay those of 200.
    diagram.resize(300, heightForPlot(203));
    EXPECT_EQ(diagram.layout().H, 200);
    EXPECT_EQ(diagram.layout().P, 40);
    EXPECT_FLOAT_EQ(diagram.layout().S, 2.0f);
    EXPECT_EQ(diagram.layout().D, 0);
    diagram.addPoint(0.0f, 1.0f);
    EXPECT_EQ(diagram.layout().D, 0);
    // Together with the point added above this makes five, with four steps between them, hence the
    // division by 4. With no point or one there is no step, and 0 is expected.
    for (int k = 1; k < 5; ++k) {
        diagram.addPoint(static_cast<float>(k), 1.0f);
    }
    EXPECT_EQ(diagram.layout().D, diagram.layout().W / 4);
}

TEST_F(NorvdiagramTest, FrameUsesHighlightAndShadowOverTheWindowColour) {
    const QImage image = render();
    const int w = image.width();
    const int h = image.height();
    // Probes the middle of each edge, away from the corners where the two frame colours meet.
    EXPECT_EQ(image.pixel(w / 2, 0), highlight.rgb()) << "top";
    EXPECT_EQ(image.pixel(0, h / 2), highlight.rgb()) << "left";
    EXPECT_EQ(image.pixel(w - 1, h / 2), shadow.rgb()) << "right";
    EXPECT_EQ(image.pixel(w / 2, h - 1), shadow.rgb()) << "bottom";
    EXPECT_EQ(image.pixel(w - 3, h / 2), background.rgb()) << "inside, right of the plot";
    EXPECT_EQ(image.pixel(2, 2), background.rgb()) << "inside, top left";
}

TEST_F(NorvdiagramTest, AxesGridHelpLinesAndValueLabels) {
    useTenUnitRange();
    diagram.SetYAxisHelpLines(1);
    const QImage image = render();
    const TDiagramLayout lay = diagram.layout();
    const int middle = lay.L + lay.W / 2;

    EXPECT_EQ(image.pixel(middle, lay.B), black) << "point axis";
    EXPECT_EQ(image.pixel(lay.L, lay.B - lay.H / 2), black) << "value axis";
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        // Grid rows lie one pixel higher than the exact multiple. With 40 pixels per part the
        // first is 41 rows above the point axis and the fifth 201.
        const int row = lay.B - 1 - i * lay.P;
        EXPECT_EQ(image.pixel(middle, row), grey) << "grid line";
        EXPECT_EQ(image.pixel(lay.L - th / 2, row), grey) << "tick";
        EXPECT_EQ(image.pixel(lay.L - th / 2 - 1, row), background.rgb())
            << "tick starts th/2 left";
    }

    // One help line halfway down each band, dotted: some pixels grey, some not.
    int dots = 0;
    // From the first grid row, 41 above the point axis, down by half a part of 20 pixels: 21 rows
    // above the axis.
    const int helpRow = lay.B - 1 - lay.P + lay.P / 2;
    // Starts two pixels to the right so that the black value axis is not part of the count.
    for (int x = lay.L + 2; x < lay.L + lay.W; ++x) {
        dots += image.pixel(x, helpRow) == grey ? 1 : 0;
    }
    // Wide limits, so the exact dot pattern does not matter: a solid line would exceed the upper
    // one and a missing line would fail the lower one.
    EXPECT_GT(dots, lay.W / 5);
    EXPECT_LT(dots, lay.W * 4 / 5);
    EXPECT_EQ(image.pixel(middle, helpRow - 1), background.rgb());

    // Labels end th pixels left of the value axis, before the ticks begin.
    const auto isInk = [](QRgb pixel) { return pixel != background.rgb(); };
    // Half a text height above the top grid row, since a label may reach that far above its line.
    // The band is one text height taller than the plot for the same reason at both ends.
    const int labelTop = lay.B - 1 - th / 2 - lay.H;
    const int labelBand = lay.H + th;
    EXPECT_GT(countPixels(image.copy(1, labelTop, lay.L - th, labelBand), isInk), 0);
    // The gap between the end of the labels and the start of the ticks, narrowed a little at both
    // sides, must stay empty.
    EXPECT_EQ(countPixels(image.copy(lay.L - th + 1, labelTop, th / 2 - 2, labelBand), isInk), 0);
}

TEST_F(NorvdiagramTest, SeriesIsARedPolylineClampedToThePlot) {
    useTenUnitRange();
    // At 20 pixels per unit, 5 lies 100 rows up. 20 is drawn like 10, at 200 rows, and -3 like 0.
    // All four points share the x value 0 and are still expected side by side, so their place
    // comes from their order.
    for (const float y : {5.0f, 20.0f, -3.0f, 5.0f}) {
        diagram.addPoint(0.0f, y);
    }
    const QImage image = render();
    const TDiagramLayout lay = diagram.layout();
    EXPECT_EQ(image.pixel(lay.L, lay.B - 100), red);
    EXPECT_EQ(image.pixel(lay.L + lay.D, lay.B - lay.H), red) << "above the maximum: top edge";
    // This row also holds the black point axis, so red here shows that the series is painted after
    // the axes.
    EXPECT_EQ(image.pixel(lay.L + 2 * lay.D, lay.B), red) << "below the minimum: base line";
    EXPECT_EQ(image.pixel(lay.L + 3 * lay.D, lay.B - 100), red);
    // Covers the lines between the points too: nothing red may leave the plot or run past the last
    // point.
    for (const QPoint& p : pixelsOf(image, red)) {
        ASSERT_GE(p.y(), lay.B - lay.H) << p.x();
        ASSERT_LE(p.y(), lay.B) << p.x();
        ASSERT_GE(p.x(), lay.L);
        ASSERT_LE(p.x(), lay.L + 3 * lay.D);
    }
}

TEST_F(NorvdiagramTest, SinglePointIsOnePixelAtTheValueAxis) {
    useTenUnitRange();
    diagram.addPoint(3.0f, 7.5f);
    const QImage image = render();
    const TDiagramLayout lay = diagram.layout();
    const std::vector<QPoint> reds = pixelsOf(image, red);
    ASSERT_EQ(reds.size(), 1u);
    // 7.5 units of 20 pixels make 150 rows.
    EXPECT_EQ(reds.front(), QPoint(lay.L, lay.B - 150));
}

TEST_F(NorvdiagramTest, SpecialLevelIsABlueLineOnlyWhenSwitchedOn) {
    useTenUnitRange();
    diagram.addPoint(0.0f, 5.0f);
    diagram.addPoint(1.0f, 5.0f);
    diagram.SetYSpecialLevel(2.5f);
    const TDiagramLayout lay = diagram.layout();
    // 2.5 units of 20 pixels make 50 rows. The series at 5 runs 100 rows up, so it does not cover
    // the blue line.
    const int row = lay.B - 50;

    EXPECT_TRUE(pixelsOf(render(), blue).empty());

    diagram.YSpecialLevelOn = true;
    const std::vector<QPoint> blues = pixelsOf(render(), blue);
    ASSERT_FALSE(blues.empty());
    for (const QPoint& p : blues) {
        EXPECT_EQ(p.y(), row);
    }
    // All hits share one row, so the scan order makes the first the left end and the last the
    // right end. The line includes both edges of the plot.
    EXPECT_EQ(blues.front().x(), lay.L);
    EXPECT_EQ(blues.back().x(), lay.L + lay.W);
}

TEST_F(NorvdiagramTest, UndividableAxisDrawsOnlyFrameAndTitles) {
    struct Case {
        const char* name;
        int parts;
        float minimum;
        float maximum;
    };
    for (const Case& c : {Case{"no parts", 0, 0.0f, 10.0f}, Case{"negative parts", -2, 0.0f, 10.0f},
                          Case{"empty range", 5, 4.0f, 4.0f}}) {
        SCOPED_TRACE(c.name);
        // Brings back the parts and the range that the previous case changed, so that each case
        // differs from a drawable diagram in one respect.
        useTenUnitRange();
        diagram.clearRheie();
        diagram.addPoint(0.0f, 1.0f);
        diagram.addPoint(1.0f, 2.0f);
        // With two points and the level switched on, a diagram that could be divided would show
        // all four colours. Their absence therefore comes from the axis.
        diagram.YSpecialLevelOn = true;
        diagram.SetYAxisParts(c.parts);
        diagram.SetYAxisMinimum(c.minimum);
        diagram.SetYAxisMaximum(c.maximum);
        const QImage image = render();
        EXPECT_GT(countPixels(image, isGreenish), 0);
        for (const QRgb colour : {red, blue, black, grey}) {
            EXPECT_TRUE(pixelsOf(image, colour).empty()) << qRed(colour) << "," << qBlue(colour);
        }
    }
}

}  // namespace
