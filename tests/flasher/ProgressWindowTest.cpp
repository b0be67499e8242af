#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTest>

#include "BarGauge.h"
#include "MainWindowCode.h"

class ProgressWindowTest : public QObject {
    Q_OBJECT

private slots:
    void windowShowsOnlyFramedBarAndStatusBar();
    void onlyTheEndOfTheProgramClosesTheWindow();
    void gaugeKeepsPositionInRange_data();
    void gaugeKeepsPositionInRange();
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
    QCOMPARE(form.gaugePosition(), 0);
}

// A window manager may offer a close button anyway; using it must not end the run. Not shown:
// showing would start the run.
void ProgressWindowTest::onlyTheEndOfTheProgramClosesTheWindow() {
    TMainWindow form({QStringLiteral("COM7")});

    QVERIFY(!form.close());

    form.Terminate();
    QVERIFY(form.close());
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

QTEST_MAIN(ProgressWindowTest)
#include "ProgressWindowTest.moc"
