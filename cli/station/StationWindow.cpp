/*
 * Mirrors the station model in widgets. The constructor builds the layout, connects the model's
 * signals and then calls the same handlers once itself, so that what the model already holds
 * appears without waiting for a change. Tiles are only ever appended, and the tile at an index
 * shows the slot at that index in the model's list. The window keeps a reference to the model,
 * which must therefore outlive it.
 */
#include "StationWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "SlotTile.h"
#include "StationColours.h"

namespace {

constexpr int Margin = 12;
constexpr int Spacing = 10;

QString percentText(const DayCounts& counts) {
    const std::optional<double> yield = counts.firstPassYield();
    return yield ? QString::number(*yield * 100.0, 'f', 1) + QStringLiteral(" %")
                 : QStringLiteral("–");
}

}  // namespace

// Aims at 1.5 times as many columns as rows: 8 tiles give sqrt(12) = 3.46, so 4 columns in 2 rows;
// 64 give sqrt(96) = 9.8, so 10 columns in 7 rows. The result is at least 1, which placeTiles()
// needs as it divides by it.
int gridColumns(int tiles) {
    if (tiles <= 1) {
        return 1;
    }
    return std::min(tiles, int(std::ceil(std::sqrt(double(tiles) * 1.5))));
}

StationWindow::StationWindow(const StationModel& model, QWidget* parent)
    : QWidget(parent), Model(model) {
    setWindowTitle(QStringLiteral("Update station"));
    setAutoFillBackground(true);
    // Child widgets without colours of their own inherit this palette, so it is set once here for
    // the labels and the grid.
    QPalette panel = palette();
    panel.setColor(QPalette::Window, StationPanelColour);
    panel.setColor(QPalette::WindowText, QColor(0x15, 0x1B, 0x24));
    setPalette(panel);

    Counts = new QLabel(this);
    Counts->setObjectName(QStringLiteral("counts"));
    QFont countsFont = font();
    countsFont.setPixelSize(22);
    countsFont.setBold(true);
    Counts->setFont(countsFont);
    Notice = new QLabel(this);
    Notice->setObjectName(QStringLiteral("notice"));
    Notice->setWordWrap(true);
    QFont noticeFont = font();
    noticeFont.setPixelSize(14);
    Notice->setFont(noticeFont);
    Notice->hide();

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Left unfilled, the viewport lets the window's panel colour show where the grid does not
    // reach.
    scroll->viewport()->setAutoFillBackground(false);
    Grid = new QWidget(scroll);
    GridLayout = new QGridLayout(Grid);
    // The outer column already has the margin; a second one here would indent the tiles against
    // the counts.
    GridLayout->setContentsMargins(0, 0, 0, 0);
    GridLayout->setSpacing(Spacing);
    scroll->setWidget(Grid);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Margin, Margin, Margin, Margin);
    column->setSpacing(Spacing);
    column->addWidget(Counts);
    column->addWidget(Notice);
    column->addWidget(scroll, 1);

    connect(&model, &StationModel::slotChanged, this, &StationWindow::slotChanged);
    connect(&model, &StationModel::countsChanged, this, &StationWindow::showCounts);
    connect(&model, &StationModel::noticeRaised, this, &StationWindow::showNotice);
    // The first call makes the tiles for all slots in the list, as slotChanged() catches up with
    // the whole list.
    for (int index = 0; index < int(model.slotList().size()); ++index) {
        slotChanged(index);
    }
    showNotice(model.notice());
    showCounts();
}

// Adds up the parts because a scroll area caps its own size hint, which would cut a large grid
// short. isVisibleTo() tells whether the notice will show even while the window itself is still
// hidden, when isVisible() would be false.
QSize StationWindow::sizeHint() const {
    const QSize grid = Grid->sizeHint();
    const int header = Counts->sizeHint().height() +
                       (Notice->isVisibleTo(this) ? Notice->sizeHint().height() + Spacing : 0);
    return {grid.width() + 2 * Margin, header + Spacing + grid.height() + 2 * Margin};
}

void StationWindow::slotChanged(int index) {
    // An index past the tiles means that the list has grown. Every missing tile is made, not just
    // this one: with 2 tiles, 5 slots and index 4, tiles 2, 3 and 4 are added and then laid out
    // once.
    if (index >= int(Tiles.size())) {
        while (int(Tiles.size()) < int(Model.slotList().size())) {
            auto* tile = new SlotTile(Grid);
            Tiles.push_back(tile);
            tile->showSlot(Model.slotList()[Tiles.size() - 1]);
        }
        placeTiles();
    }
    // The index must be that of a slot in the model's list; it is not checked.
    Tiles[std::size_t(index)]->showSlot(Model.slotList()[std::size_t(index)]);
}

void StationWindow::placeTiles() {
    const int columns = gridColumns(int(Tiles.size()));
    // Tiles leave the layout first because their cells can change: going from 6 to 7 tiles turns 3
    // columns into 4, and tile 3 moves from the second row to the first. Removal from the layout
    // does not delete a tile.
    for (SlotTile* tile : Tiles) {
        GridLayout->removeWidget(tile);
    }
    for (int index = 0; index < int(Tiles.size()); ++index) {
        GridLayout->addWidget(Tiles[std::size_t(index)], index / columns, index % columns);
    }
}

void StationWindow::showCounts() {
    const DayCounts& counts = Model.counts();
    Counts->setText(QStringLiteral("OK %1     failed %2     first pass %3     devices %4")
                        .arg(counts.ok)
                        .arg(counts.failed)
                        .arg(percentText(counts))
                        .arg(counts.devices));
}

void StationWindow::showNotice(const QString& text) {
    Notice->setText(text);
    // A hidden label takes no room in the layout, so without a notice the grid moves up.
    Notice->setVisible(!text.isEmpty());
}
