// A window with the chart and the number field of the component library, to try them by hand.

#include "Norvdiagram.h"
#include "Norvfloatedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace {

// Fills the chart with eight samples of a sine around 50, which stay between 10 and 90 on the 0 to
// 100 axis. Samples 1, 2 and 7 (about 83.7, 86.4 and 76.3) lie above the special level of 75, so
// both sides of it are populated. The owner deletes the chart as its Qt parent.
TNorvDiagram* makeDiagram(QWidget* owner) {
    auto* diagram = new TNorvDiagram(owner);
    diagram->SetKopfText(QStringLiteral("Readings"));
    diagram->SetXAxisText(QStringLiteral("Sample"));
    diagram->SetYAxisMaximum(100.0f);
    diagram->SetYAxisHelpLines(1);
    diagram->SetYSpecialLevel(75.0f);
    diagram->YSpecialLevelOn = true;
    for (int i = 0; i < 8; ++i) {
        diagram->addPoint(static_cast<float>(i), 50.0f + 40.0f * std::sin(static_cast<float>(i)));
    }
    diagram->setMinimumSize(diagram->sizeHint());
    return diagram;
}

// The range goes in before the value because QSpinBox clamps to its current range, 0 to 99 by
// default. The box has no parent until a layout places it in the window.
QSpinBox* makeSpinBox(int minimum, int maximum, int value) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The number field is written with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Chart and number field"));
    TNorvDiagram* diagram = makeDiagram(&window);

    auto* value = new TNorvFloatEdit;
    value->SetFieldText(50);
    auto* add = new QPushButton(QStringLiteral("Add point"));
    auto* clear = new QPushButton(QStringLiteral("Clear"));
    auto* level = new QCheckBox(QStringLiteral("Special level at 75"));
    // The controls take their first state from the chart before any signal is connected, so
    // setting them up does not call back into it.
    level->setChecked(diagram->YSpecialLevelOn);
    QSpinBox* parts = makeSpinBox(1, 10, diagram->YAxisParts());
    QSpinBox* helpLines = makeSpinBox(0, TNorvDiagram::MaxHelpLines, diagram->YAxisHelpLines());

    // The next x is the current point count, so the first click after the eight starting samples
    // adds at x = 8. QLocale() is the German default set above, which reads "12,5" as 12.5.
    // Nothing is added when testRange() refuses the entry.
    QObject::connect(add, &QPushButton::clicked, diagram, [=] {
        if (value->testRange()) {
            diagram->addPoint(static_cast<float>(diagram->rheie().count()),
                              QLocale().toFloat(value->text()));
        }
    });
    QObject::connect(clear, &QPushButton::clicked, diagram, &TNorvDiagram::clearRheie);
    QObject::connect(level, &QCheckBox::toggled, diagram, [=](bool on) {
        diagram->YSpecialLevelOn = on;
        diagram->update();
    });
    QObject::connect(parts, &QSpinBox::valueChanged, diagram, &TNorvDiagram::SetYAxisParts);
    QObject::connect(helpLines, &QSpinBox::valueChanged, diagram, &TNorvDiagram::SetYAxisHelpLines);

    auto* entryRow = new QHBoxLayout;
    entryRow->addWidget(new QLabel(QStringLiteral("Value 0 to 100 (Enter checks it):")));
    entryRow->addWidget(value);
    entryRow->addWidget(add);
    entryRow->addWidget(clear);
    auto* axisRow = new QHBoxLayout;
    axisRow->addWidget(level);
    axisRow->addWidget(new QLabel(QStringLiteral("Parts:")));
    axisRow->addWidget(parts);
    axisRow->addWidget(new QLabel(QStringLiteral("Help lines:")));
    axisRow->addWidget(helpLines);
    axisRow->addStretch();
    // Built on the window, this layout makes the widgets of the nested rows children of the
    // window, which then deletes them. The stretch of 1 gives spare height to the chart.
    auto* column = new QVBoxLayout(&window);
    column->addWidget(diagram, 1);
    column->addLayout(entryRow);
    column->addLayout(axisRow);

    window.show();
    return QApplication::exec();
}
