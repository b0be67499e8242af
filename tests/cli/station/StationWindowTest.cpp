/*
 * Checks the station window against the model behind it: words, colours and sizes of the tiles,
 * the header and the grid. The fixture fills the model from the shared sample, builds the window
 * on it and waits until it is on screen, because visibility, geometry and painting mean little
 * before that. Tiles follow the order of the model's slots, so one index serves both. Widgets are
 * found by object name, which makes those names part of what the tests rely on.
 */
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include "SlotTile.h"
#include "StationColours.h"
#include "StationSample.h"
#include "StationWindow.h"

namespace {

// Looks a label up by object name. A missing one is recorded with EXPECT, since ASSERT can only be
// used in functions that return void.
QLabel* part(SlotTile* tile, const char* name) {
    auto* label = tile->findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_NE(label, nullptr) << name;
    return label;
}

class StationWindowTest : public testing::Test {
protected:
    void SetUp() override {
        fillSample(Model);
        // The slots exist before the window does, so this covers the tiles built at construction;
        // the grid test covers those added later.
        Window = std::make_unique<StationWindow>(Model);
        Window->resize(Window->sizeHint());
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    SlotTile* tile(int index) const { return Window->tiles()[std::size_t(index)]; }

    StationModel Model;
    // Declared after the model so that it is destroyed first, while the model it shows still
    // exists.
    std::unique_ptr<StationWindow> Window;
};

TEST_F(StationWindowTest, EachStateHasItsWordsItsOwnColourAndBigLetters) {
    // Must hold before the loop, which uses one index for slots and tiles.
    ASSERT_EQ(Window->tiles().size(), Model.slotList().size());
    QSet<QRgb> colours;
    QSet<SlotState> states;
    for (int index = 0; index < int(Model.slotList().size()); ++index) {
        const SlotStatus& slot = Model.slotList()[std::size_t(index)];
        QLabel* state = part(tile(index), "state");
        EXPECT_EQ(state->text(), stateWords(slot.state));
        const QColor background = state->palette().color(QPalette::Window);
        EXPECT_EQ(background, stateColours(slot.state).background);
        // What is painted is the state's colour, not only what the palette says.
        const QImage picture = state->grab().toImage();
        // A child widget does not fill its background from the palette unless told to, so the
        // palette alone proves nothing. The pixel is taken near the corner, away from the words.
        EXPECT_EQ(picture.pixelColor(2, 2).rgb(), background.rgb()) << index;
        EXPECT_GE(QFontInfo(state->font()).pixelSize(), 24);
        EXPECT_GE(state->fontMetrics().height(), 24);
        EXPECT_LE(state->fontMetrics().horizontalAdvance(state->text()), state->width())
            << "the words fit the tile";
        colours.insert(background.rgb());
        states.insert(slot.state);
    }
    // Eight slots give eight different states, and two states that shared a colour would leave
    // only seven in the second set.
    EXPECT_EQ(states.size(), 8) << "the sample has every state";
    EXPECT_EQ(colours.size(), 8);
}

// Indices follow the sample: 1 is "left 2", 3 is the failed 1-1.4 and 6 is the unusable 1-2.3.
TEST_F(StationWindowTest, TilesShowDeviceAttemptGaugeAndResult) {
    // left 2: the device's second attempt, writing.
    SlotTile* updating = tile(1);
    EXPECT_EQ(part(updating, "name")->text(), QStringLiteral("left 2"));
    EXPECT_EQ(part(updating, "device")->text(), QStringLiteral("0403:6015 serial A1B2C3"));
    EXPECT_EQ(part(updating, "attempt")->text(), QStringLiteral("attempt 2"));
    EXPECT_TRUE(part(updating, "step")->text().startsWith(QStringLiteral("writing")));
    auto* gauge = updating->findChild<QProgressBar*>(QStringLiteral("gauge"));
    ASSERT_NE(gauge, nullptr);
    // isVisible is true only when all parents are shown as well, which the fixture has seen to.
    EXPECT_TRUE(gauge->isVisible());
    EXPECT_EQ(gauge->value(), 62);

    SlotTile* failed = tile(3);
    EXPECT_EQ(part(failed, "detail")->text(), QStringLiteral("Error during writing"));
    EXPECT_TRUE(part(failed, "detail")->isVisible());
    EXPECT_FALSE(failed->findChild<QProgressBar*>(QStringLiteral("gauge"))->isVisible());
    // The remedy has to be on the tile together with the reason, as it tells the operator what to
    // do.
    EXPECT_TRUE(part(tile(6), "detail")->text().contains(QStringLiteral("group dialout")));
}

TEST_F(StationWindowTest, HeaderHasTheDaysCountsAndTheNotice) {
    // Judged: A1B2C3 (failed first), D4E5F6 OK, 0001 failed, 778899 unplugged.
    auto* counts = Window->findChild<QLabel*>(QStringLiteral("counts"));
    ASSERT_NE(counts, nullptr);
    EXPECT_TRUE(counts->text().contains(QStringLiteral("OK 1 ")));
    EXPECT_TRUE(counts->text().contains(QStringLiteral("failed 2 ")));
    // One of the four judged devices passed at its first attempt. The interrupted one is not
    // judged, yet it is among the five devices; the one done already is not.
    EXPECT_TRUE(counts->text().contains(QStringLiteral("first pass 25.0 %")));
    EXPECT_TRUE(counts->text().contains(QStringLiteral("devices 5")));
    auto* notice = Window->findChild<QLabel*>(QStringLiteral("notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), Model.notice());

    // The labels fetched above are used again without processing events: the window must update
    // its existing widgets during the model's call. This is the second device that ends OK, though
    // not at its first attempt.
    Model.ended(QStringLiteral("1-1.2"), true, QStringLiteral("OK"), 12.0);
    EXPECT_TRUE(counts->text().contains(QStringLiteral("OK 2 ")));
    EXPECT_EQ(part(tile(1), "state")->text(), QStringLiteral("OK"));
}

TEST(StationWindowGrid, FitsUpToSixtyFourSlotsAndGrowsWithThem) {
    for (const auto& [tiles, columns] :
         std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {4, 3}, {8, 4}, {16, 5}, {64, 10}}) {
        EXPECT_EQ(gridColumns(tiles), columns) << tiles;
    }
    StationModel model;
    // Built on an empty model, so every tile here comes from a slot added while the window exists.
    StationWindow window(model);
    for (int slot = 1; slot <= 64; ++slot) {
        model.addSlot(QStringLiteral("1-%1").arg(slot));
    }
    ASSERT_EQ(window.tiles().size(), 64u);
    window.resize(window.sizeHint());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Ten columns, seven rows, none overlapping.
    const QRect first = window.tiles()[0]->geometry();
    // Index 9 ends the first row of ten and index 10 starts the second.
    const QRect right = window.tiles()[9]->geometry();
    const QRect below = window.tiles()[10]->geometry();
    EXPECT_EQ(right.top(), first.top());
    // QRect's right() is the last column inside the rectangle, so strictly greater means no shared
    // pixel.
    EXPECT_GT(right.left(), first.right());
    EXPECT_GT(below.top(), first.bottom());
    // Six full rows take 60 tiles; the last four, 60 to 63, share the seventh.
    EXPECT_EQ(window.tiles()[63]->geometry().top(), window.tiles()[60]->geometry().top());
}

}  // namespace
