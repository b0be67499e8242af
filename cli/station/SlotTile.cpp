/*
 * Shows one slot's status as a framed tile. The constructor builds the child widgets and the
 * layout once; showSlot() then fills them from a SlotStatus and keeps no copy of it. Each call
 * sets the texts, the colours and the visibility afresh, so states may follow one another in any
 * order without leftovers from the one before.
 */
#include "SlotTile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "StationColours.h"
#include "StationText.h"

namespace {

QFont pixelFont(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel* label(const QString& objectName, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    return label;
}

// Picks the field that explains the state: 12.34 seconds after a good update reads "in 12.3 s", a
// failure shows its result. The switch has no default, so a compiler can warn when a new state is
// left out here.
QString detailText(const SlotStatus& slot) {
    switch (slot.state) {
        case SlotState::Ok:
            return QStringLiteral("in %1 s").arg(slot.seconds, 0, 'f', 1);
        case SlotState::Failed:
            return slot.result;
        case SlotState::Unplugged:
        case SlotState::Interrupted:
            // The step is still empty when the update ended before its first progress report; a
            // bare "in " must not show then.
            return slot.step.isEmpty() ? QString() : QStringLiteral("in ") + slot.step;
        case SlotState::Unusable:
            return slot.fix.isEmpty() ? slot.result : slot.result + QStringLiteral("\n") + slot.fix;
        case SlotState::DoneAlready:
            return QStringLiteral("not updated again");
        case SlotState::Waiting:
        case SlotState::Updating:
            break;
    }
    return {};
}

}  // namespace

SlotTile::SlotTile(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("tile"));
    setFrameShape(QFrame::Box);
    // The child labels inherit this palette. Setting both the background and the text colour keeps
    // the words readable when the desktop theme has light text.
    setAutoFillBackground(true);
    QPalette tilePalette = palette();
    tilePalette.setColor(QPalette::Window, Qt::white);
    tilePalette.setColor(QPalette::WindowText, QColor(0x15, 0x1B, 0x24));
    setPalette(tilePalette);

    Name = label(QStringLiteral("name"), pixelFont(font(), 18, true), this);
    Attempt = label(QStringLiteral("attempt"), pixelFont(font(), 14, false), this);
    Attempt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    State = label(QStringLiteral("state"), pixelFont(font(), StateWordsPixels, true), this);
    State->setAlignment(Qt::AlignCenter);
    // showSlot() shows the state's colour through the palette's Window role, which a label paints
    // only with this switched on.
    State->setAutoFillBackground(true);
    State->setMargin(4);
    Device = label(QStringLiteral("device"), pixelFont(font(), 14, false), this);
    Step = label(QStringLiteral("step"), pixelFont(font(), 14, false), this);
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("gauge"));
    Gauge->setRange(0, 100);
    Gauge->setFont(pixelFont(font(), 14, false));
    Detail = label(QStringLiteral("detail"), pixelFont(font(), 14, false), this);
    Detail->setWordWrap(true);
    Detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* top = new QHBoxLayout;
    // The stretch gives the name all the spare width and so pushes the attempt to the right edge.
    top->addWidget(Name, 1);
    top->addWidget(Attempt);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);
    column->addLayout(top);
    column->addWidget(State);
    column->addWidget(Device);
    column->addWidget(Step);
    column->addWidget(Gauge);
    column->addWidget(Detail);
    // Spare height below, so that every tile's labels sit at the same heights.
    column->addStretch(1);
    // Room for the longest state's words and a device with two lines of a result, whatever is shown
    // now, so that the grid does not jump as states change.
    setMinimumWidth(State->fontMetrics().horizontalAdvance(stateWords(SlotState::DoneAlready)) +
                    48);
    setMinimumHeight(Name->sizeHint().height() + State->sizeHint().height() +
                     3 * Device->fontMetrics().lineSpacing() + Gauge->sizeHint().height() + 24);
}

void SlotTile::showSlot(const SlotStatus& slot) {
    Name->setText(fitted(slot.name, 16));
    Name->setToolTip(slot.location);
    Attempt->setText(slot.attempt > 0 ? QStringLiteral("attempt %1").arg(slot.attempt) : QString());
    const StateColours colours = stateColours(slot.state);
    QPalette statePalette = State->palette();
    statePalette.setColor(QPalette::Window, colours.background);
    statePalette.setColor(QPalette::WindowText, colours.text);
    State->setPalette(statePalette);
    State->setText(stateWords(slot.state));
    // Tested on vendorProduct because text() is not empty for a slot without a device: it would
    // give " no serial".
    Device->setText(slot.device.vendorProduct.isEmpty() ? QString() : slot.device.text());
    Device->setVisible(!Device->text().isEmpty());

    const bool updating = slot.state == SlotState::Updating;
    Gauge->setVisible(updating && slot.percent >= 0);
    // QProgressBar ignores a value outside its range and would keep the old one, so -1 (no
    // measure) becomes 0 while the gauge is hidden.
    Gauge->setValue(std::clamp(slot.percent, 0, 100));
    Step->setVisible(updating);
    const QString rate = rateText(slot.rate);
    // The step is empty from the device's appearance to the first progress report, hence
    // "starting".
    Step->setText((slot.step.isEmpty() ? QStringLiteral("starting") : slot.step) +
                  (rate.isEmpty() ? QString() : QStringLiteral("  ") + rate));
    Detail->setText(detailText(slot));
    // Step and Detail take turns: exactly one of them is shown in each state.
    Detail->setVisible(!updating);
}
