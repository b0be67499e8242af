/*
 * Builds the fixed-size progress window, picks its font and keeps it on the screen. The
 * constructor lays out the children from the form's size constants, with the status bar at the
 * bottom edge. Showing the window then corrects its position. A separate call can lay the bevel
 * and gauge again, measured from the status bar's place.
 */
#include "ProgressForm.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

#include "BarGauge.h"
#include "WindowPlacement.h"

namespace {

const QPoint DesignedPosition{392, 413};
const QString DesignedFontFamily = QStringLiteral("MS Sans Serif");
constexpr int DesignedFontPoints = 8;

QLabel* makePanel(QWidget* statusBar) {
    auto* panel = new QLabel(statusBar);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    return panel;
}

}  // namespace

// A platform without the designed face gets its own font unchanged, size included; the 8 points go
// only with the designed face or the scalable one chosen for it.
QFont progressFormFont(double scaleFactor, const FaceLookup& lookup) {
    if (lookup(DesignedFontFamily)) {
        return QFont(ScalableFamily(DesignedFontFamily, scaleFactor, lookup, SystemStandIns()),
                     DesignedFontPoints);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// The panels are created as children of StatusBar, so StatusBar must stay declared before Panels.
// Qt deletes the child widgets together with the form.
ProgressForm::ProgressForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      Bevel1(new QFrame(this)),
      ProgressGauge(new BarGauge(this)),
      StatusBar(new QWidget(this)),
      InfoBox(new QListWidget(this)),
      Panels{makePanel(StatusBar), makePanel(StatusBar)} {
    setWindowTitle(QStringLiteral("Progress"));
    setFont(progressFormFont(screen()->devicePixelRatio()));
    move(DesignedPosition);
    // Qt sizes the client area; the frame belongs to the window system. Where it draws none
    // (offscreen) the outer width is the designed 400.
    setFixedSize(FormWidth, ClientHeight);

    StatusBar->setGeometry(0, ClientHeight - StatusBarHeight, FormWidth, StatusBarHeight);
    const int firstPanelWidth = FormWidth / 3;
    Panels[0]->setGeometry(0, 0, firstPanelWidth, StatusBarHeight);
    // The second panel takes what the division leaves, 400 - 133 = 267 pixels, so no gap stays at
    // the right edge.
    Panels[1]->setGeometry(firstPanelWidth, 0, FormWidth - firstPanelWidth, StatusBarHeight);

    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Bevel1->setGeometry(0, 0, FormWidth, BevelHeight);
    ProgressGauge->setGeometry(2, 2, FormWidth - 4, GaugeHeight);

    InfoBox->hide();
}

void ProgressForm::keepInsideScreen() {
    MoveIntoWorkArea(*this, DesignedPosition);
}

void ProgressForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only now is the frame the window system draws known.
    keepInsideScreen();
}

// With the status bar at y = 22 the bevel goes to 22 - 22 - 1 = -1 and the gauge to 1, one pixel
// higher than the constructor puts them.
void ProgressForm::layGaugeIntoBevel() {
    Bevel1->setGeometry(0, StatusBar->y() - BevelHeight - 1, width(), BevelHeight);
    ProgressGauge->setGeometry(Bevel1->x() + 2, Bevel1->y() + 2, Bevel1->width() - 4, GaugeHeight);
}
