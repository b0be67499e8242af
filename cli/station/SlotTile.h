#pragma once

#include <QFrame>

#include "StationModel.h"

class QLabel;
class QProgressBar;

// One slot in the station window: its name and attempt, the state in words on the state's
// colour, the device, a gauge with the step while updating, and the result or reason at an end.
class SlotTile : public QFrame {
    Q_OBJECT
public:
    // The state's words are at least this tall (pixels at 100 %), to be read from the bench.
    static constexpr int StateWordsPixels = 26;

    explicit SlotTile(QWidget* parent = nullptr);

    void showSlot(const SlotStatus& slot);

private:
    QLabel* Name;
    QLabel* Attempt;
    QLabel* State;
    QLabel* Device;
    QLabel* Step;
    QProgressBar* Gauge;
    QLabel* Detail;
};
