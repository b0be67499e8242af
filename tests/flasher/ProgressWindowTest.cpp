#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTest>

#include <vector>

#include "BarGauge.h"
#include "MainWindowCode.h"
#include "ProgressForm.h"
#include "WindowPlacement.h"

class ProgressWindowTest : public QObject {
    Q_OBJECT

private slots:
    void windowShowsOnlyFramedBarAndStatusBar();
    void onlyTheEndOfTheProgramClosesTheWindow();
    void progressReportsDriveGaugeAndStepText_data();
    void progressReportsDriveGaugeAndStepText();
    void gaugeKeepsPositionInRange_data();
    void gaugeKeepsPositionInRange();
    void windowMovesInsideTheAvailableArea_data();
    void windowMovesInsideTheAvailableArea();
    void designedPlaceInTheSystemsPixels_data();
    void designedPlaceInTheSystemsPixels();
    void shownWindowStaysAtTheDesignedPlaceWhenItFits();
    void bitmapFormFaceGivesWayAboveOneHundredPercent();
};

void ProgressWindowTest::windowShowsOnlyFramedBarAndStatusBar() {
    // Not shown and FormCreate not called: no port is opened and the run never starts.
    TMainWindow form({QStringLiteral("COM7")});

    QCOMPARE(form.windowTitle(), QStringLiteral("Progress"));
    QCOMPARE(form.size(), QSize(400, 41));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags icons = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    QVERIFY(form.windowFlags().testFlag(Qt::CustomizeWindowHint));
    QCOMPARE(form.windowFlags() & icons, Qt::WindowFlags());

    QCOMPARE(form.StatusBar->geometry(), QRect(0, 22, 400, 19));
    QCOMPARE(form.panel(0)->geometry(), QRect(0, 0, 133, 19));
    QCOMPARE(form.panel(1)->geometry(), QRect(133, 0, 267, 19));
    QCOMPARE(form.Bevel1->geometry(), QRect(0, -1, 400, 22));
    QCOMPARE(form.ProgressGauge->geometry(), QRect(2, 1, 396, 18));

    QSet<QWidget*> visible;
    for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(&form)) {
            visible.insert(child);
        }
    }
    const QSet<QWidget*> expected{form.Bevel1, form.ProgressGauge, form.StatusBar};
    QCOMPARE(visible, expected);

    QCOMPARE(form.ProgressGauge->maxValue(), 100);
    QCOMPARE(form.ProgressGauge->progress(), 0);
}

// A window manager may offer a close button anyway; using it must not end the run. Not shown:
// showing would start the run.
void ProgressWindowTest::onlyTheEndOfTheProgramClosesTheWindow() {
    TMainWindow form({QStringLiteral("COM7")});

    QVERIFY(!form.close());

    form.Terminate();
    QVERIFY(form.close());
}

namespace {

struct ShownProgress {
    std::vector<StepProgress> reports;
    int maximum;
    int position;
    QString text;
};

// Boot block at 0xF800: 63488 bytes to erase, image data up to it, 18 write commands.
constexpr std::int64_t EraseBytes = 0xF800;
constexpr std::int64_t WriteBytes = 18 * 3584;
constexpr StepProgress EraseStart{UpdateStep::Erase, 0, EraseBytes};
constexpr StepProgress WriteStart{UpdateStep::Write, 0, WriteBytes, 0xF800};

StepProgress erased(std::int64_t done) {
    return {UpdateStep::Erase, done, EraseBytes};
}

StepProgress written(std::int64_t done, bool failed = false) {
    return {UpdateStep::Write, done, WriteBytes, 0xF800, failed};
}

const ShownProgress Shown[] = {
    {{{UpdateStep::Probe}, {UpdateStep::Erase}}, 100, 0, ""},
    {{EraseStart}, 992, 992, ""},
    {{EraseStart, erased(1024), erased(2048)}, 992, 960, "Erasing address: EFFF"},
    {{EraseStart, erased(EraseBytes)}, 992, 0, "Erasing completed!"},
    {{EraseStart, erased(1024), {UpdateStep::Erase, 1024, EraseBytes, 0, true}},
     992,
     976,
     "Erasing address: F3FF"},
    {{WriteStart}, 993, 0, "Write address: 0000"},
    {{WriteStart, written(9 * 3584)}, 993, 504, "Write address: 7E00"},
    {{WriteStart, written(WriteBytes)}, 993, 0, "Completed!"},
    {{WriteStart, written(2 * 3584), written(2 * 3584, true)}, 993, 0, "Error address: 1C00"},
};

}  // namespace

void ProgressWindowTest::progressReportsDriveGaugeAndStepText_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("steps entered show nothing") << 0;
    QTest::newRow("erase starts with every page left") << 1;
    QTest::newRow("erase names the next range") << 2;
    QTest::newRow("erase ends") << 3;
    QTest::newRow("failed erase leaves both") << 4;
    QTest::newRow("write starts at address 0") << 5;
    QTest::newRow("write halfway") << 6;
    QTest::newRow("write ends with an empty gauge") << 7;
    QTest::newRow("failed write names its address") << 8;
}

// The window makes its gauge and step text of the progress reports alone. Not shown: no run.
void ProgressWindowTest::progressReportsDriveGaugeAndStepText() {
    QFETCH(int, index);
    const ShownProgress& expected = Shown[index];
    TMainWindow form({QStringLiteral("COM7")});

    for (const StepProgress& report : expected.reports) {
        form.progress(report);
    }
    QCOMPARE(form.ProgressGauge->maxValue(), expected.maximum);
    QCOMPARE(form.ProgressGauge->progress(), expected.position);
    QCOMPARE(form.panel(1)->text(), expected.text);
}

void ProgressWindowTest::gaugeKeepsPositionInRange_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("newMaximum");
    QTest::addColumn<int>("expected");

    QTest::newRow("inside") << 100 << 40 << 100 << 40;
    QTest::newRow("above maximum") << 100 << 150 << 100 << 100;
    QTest::newRow("below zero") << 100 << -5 << 100 << 0;
    QTest::newRow("erase count") << 992 << 992 << 992 << 992;
    QTest::newRow("write steps past the end") << 993 << 1008 << 993 << 993;
    QTest::newRow("lowered maximum") << 100 << 80 << 50 << 50;
    QTest::newRow("maximum below minimum") << 100 << 30 << -10 << 0;
}

void ProgressWindowTest::gaugeKeepsPositionInRange() {
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(int, newMaximum);
    QFETCH(int, expected);

    BarGauge gauge;
    gauge.resize(396, 18);
    gauge.setMaxValue(maximum);
    gauge.setProgress(position);
    gauge.setMaxValue(newMaximum);
    QCOMPARE(gauge.progress(), expected);

    // A full bar reaches the right edge; an empty one leaves the left edge in the button face.
    const QImage picture = gauge.grab().toImage();
    const int middle = picture.height() / 2;
    const bool full = expected == gauge.maxValue() && gauge.maxValue() > gauge.minValue();
    QCOMPARE(picture.pixelColor(picture.width() - 1, middle) == BarGauge::BarColor, full);
    QCOMPARE(picture.pixelColor(0, middle) == BarGauge::BarColor, expected > 0);
}

void ProgressWindowTest::windowMovesInsideTheAvailableArea_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("place");
    // The designed place with the frame Windows draws at 96 dpi (406 x 70 outside).
    const QRect designed(392, 413, 406, 70);
    QTest::newRow("fits: stays") << designed << QRect(0, 0, 1366, 728) << QPoint(392, 413);
    QTest::newRow("touches the edges: stays")
        << designed << QRect(0, 0, 798, 483) << QPoint(392, 413);
    // 1366 x 768 at 150 %: 911 x 512 in the program's pixels, the taskbar takes the last 27.
    QTest::newRow("under the taskbar: up")
        << QRect(392, 413, 406, 81) << QRect(0, 0, 911, 485) << QPoint(392, 404);
    QTest::newRow("off the right edge: left")
        << QRect(392, 413, 406, 70) << QRect(0, 0, 640, 728) << QPoint(234, 413);
    QTest::newRow("both") << QRect(392, 413, 406, 70) << QRect(0, 0, 640, 450) << QPoint(234, 380);
    QTest::newRow("area not at the origin (taskbar left and top)")
        << QRect(392, 413, 406, 70) << QRect(48, 40, 1318, 688) << QPoint(392, 413);
    QTest::newRow("left of a second screen's area: right")
        << QRect(392, 413, 406, 70) << QRect(1366, 0, 1024, 728) << QPoint(1366, 413);
    QTest::newRow("larger than the area: its top left inside")
        << QRect(392, 413, 406, 70) << QRect(0, 0, 320, 60) << QPoint(0, 0);
}

void ProgressWindowTest::windowMovesInsideTheAvailableArea() {
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, place);
    QCOMPARE(PlaceInside(frame, available), place);
}

void ProgressWindowTest::designedPlaceInTheSystemsPixels_data() {
    QTest::addColumn<QPoint>("designed");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QPoint>("system");
    const QPoint designed(392, 413);
    QTest::newRow("100 %") << designed << QRect(0, 0, 1366, 768) << 1.0 << designed;
    QTest::newRow("125 %, rounded")
        << designed << QRect(0, 0, 1536, 864) << 1.25 << QPoint(490, 516);
    QTest::newRow("150 %, rounded") << designed << QRect(0, 0, 911, 512) << 1.5 << QPoint(588, 620);
    QTest::newRow("200 %") << designed << QRect(0, 0, 1920, 1080) << 2.0 << QPoint(784, 826);
    // A screen keeps its corner where the system has it; only the way from there scales.
    QTest::newRow("200 %, a screen right of one of 3840 pixels")
        << QPoint(3940, 413) << QRect(3840, 0, 1280, 720) << 2.0 << QPoint(4040, 826);
    QTest::newRow("150 %, a screen left of the main one")
        << QPoint(-1500, 100) << QRect(-1920, 0, 1280, 720) << 1.5 << QPoint(-1290, 150);
}

// MonitorFromPoint takes the system's pixels: with Qt's at 150 % the designed place of a window
// on a 1366 x 768 laptop screen would ask for the monitor at 392, 413 system pixels rather than
// at 588, 620, and on a second screen for a point on another one or none.
void ProgressWindowTest::designedPlaceInTheSystemsPixels() {
    QFETCH(QPoint, designed);
    QFETCH(QRect, screen);
    QFETCH(qreal, ratio);
    QFETCH(QPoint, system);
    QCOMPARE(ToSystemPixels(designed, screen, ratio), system);
}

// The offscreen screen (800 x 600) holds the window at its designed place.
void ProgressWindowTest::shownWindowStaysAtTheDesignedPlaceWhenItFits() {
    ProgressForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(392, 413));
}

// Through a font database where MS Sans Serif is a bitmap face: it stays at 100 % and gives way
// to a scalable proportional face above.
void ProgressWindowTest::bitmapFormFaceGivesWayAboveOneHundredPercent() {
    const FaceLookup bitmapSansSerif = [](const QString& family) -> std::optional<FaceFacts> {
        if (family == QLatin1String("MS Sans Serif")) {
            return FaceFacts{false, false};
        }
        if (family == QLatin1String("Microsoft Sans Serif")) {
            return FaceFacts{true, false};
        }
        return std::nullopt;
    };
    QCOMPARE(progressFormFont(1.0, bitmapSansSerif).family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(progressFormFont(1.5, bitmapSansSerif).family(),
             QStringLiteral("Microsoft Sans Serif"));
    QCOMPARE(progressFormFont(2.0, bitmapSansSerif).family(),
             QStringLiteral("Microsoft Sans Serif"));
}

QTEST_MAIN(ProgressWindowTest)
#include "ProgressWindowTest.moc"
