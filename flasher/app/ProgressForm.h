#pragma once

#include <QWidget>

#include <array>

#include "ScalableFace.h"

class BarGauge;
class QFrame;
class QLabel;
class QListWidget;

// The flasher's progress window as a form: a framed bar gauge above a two-panel status bar, and
// a list that collects the log but is never shown. No menu, no buttons, no close box.
class ProgressForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int FormWidth = 400;
    static constexpr int BevelHeight = 22;
    static constexpr int StatusBarHeight = 19;
    static constexpr int GaugeHeight = 18;
    static constexpr int ClientHeight = BevelHeight + StatusBarHeight;

    explicit ProgressForm(QWidget* parent = nullptr);

    // Puts the bevel right above the status bar across the client width and the gauge inside it.
    void layGaugeIntoBevel();

    // Moves the window, frame included, inside the available area of its screen (the desktop
    // less the taskbar) when any of it lies outside; otherwise it stays where it was designed.
    // At 150 % on a small screen the designed place puts it under the taskbar or off the screen.
    void keepInsideScreen();

    QLabel* panel(int index) const { return Panels.at(index); }

    QFrame* const Bevel1;
    BarGauge* const ProgressGauge;
    QWidget* const StatusBar;
    QListWidget* const InfoBox;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::array<QLabel*, 2> Panels;
};

// The form's font where the platform has it, else the platform's own user-interface font. At a
// `scaleFactor` above 1 the form's bitmap face gives way to a scalable one (ScalableFamily).
QFont progressFormFont(double scaleFactor, const FaceLookup& lookup = SystemFace);
