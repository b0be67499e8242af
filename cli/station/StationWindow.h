#pragma once

#include <QWidget>

#include <vector>

#include "StationModel.h"

class QGridLayout;
class QLabel;
class SlotTile;

// How many columns the window's grid has for `tiles` slots: a little wider than tall, as
// screens are.
int gridColumns(int tiles);

// The station's window: the day's counts above a grid of one tile per slot, on the kit's panel
// colour. The grid scrolls when the window is too small for it.
class StationWindow : public QWidget {
    Q_OBJECT
public:
    explicit StationWindow(const StationModel& model, QWidget* parent = nullptr);

    // Big enough for the whole grid.
    QSize sizeHint() const override;

    const std::vector<SlotTile*>& tiles() const { return Tiles; }

private:
    void slotChanged(int index);
    void showCounts();
    void showNotice(const QString& text);
    void placeTiles();

    const StationModel& Model;
    QLabel* Counts;
    QLabel* Notice;
    QWidget* Grid;
    QGridLayout* GridLayout;
    std::vector<SlotTile*> Tiles;
};
