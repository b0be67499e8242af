#include "StationTerminalView.h"

#include <QFileDevice>

#include "StationText.h"

namespace {

QByteArray cursorUp(int lines) {
    return "\x1b[" + QByteArray::number(lines) + 'A';
}

QByteArray cursorDown(int lines) {
    return "\x1b[" + QByteArray::number(lines) + 'B';
}

// Back to the line's start and clears it.
constexpr char ClearLine[] = "\r\x1b[2K";

}  // namespace

StationTerminalView::StationTerminalView(const StationModel& model, QIODevice& out, Mode mode,
                                         QObject* parent)
    : QObject(parent), Model(model), Out(out), ViewMode(mode) {
    connect(&model, &StationModel::slotChanged, this, &StationTerminalView::slotChanged);
    connect(&model, &StationModel::countsChanged, this, &StationTerminalView::countsChanged);
    connect(&model, &StationModel::noticeRaised, this, &StationTerminalView::noticeRaised);
    if (ViewMode == Mode::Table) {
        drawTable();
    }
}

void StationTerminalView::write(const QByteArray& bytes) {
    Out.write(bytes);
    // Someone watches the lines as they come, and a log should hold each whole.
    if (auto* file = qobject_cast<QFileDevice*>(&Out)) {
        file->flush();
    }
}

void StationTerminalView::drawTable() {
    QByteArray text;
    if (DrawnLines > 0) {
        text += cursorUp(DrawnLines);
    }
    const auto line = [&text](const QString& content) {
        text += ClearLine + content.toUtf8() + '\n';
    };
    line(tableHeading());
    for (const SlotStatus& slot : Model.slotList()) {
        line(tableRow(slot));
    }
    line(countsLine(Model.counts()));
    DrawnLines = int(Model.slotList().size()) + 2;
    write(text);
}

void StationTerminalView::rewriteLine(int fromBottom, const QString& text) {
    write(cursorUp(fromBottom) + ClearLine + text.toUtf8() + '\r' + cursorDown(fromBottom));
}

void StationTerminalView::slotChanged(int index) {
    const SlotStatus& slot = Model.slotList()[std::size_t(index)];
    if (ViewMode == Mode::Table) {
        if (DrawnLines != int(Model.slotList().size()) + 2) {
            drawTable();  // a new slot: the table grows by a line
        } else {
            // The slot's row is below the heading; the counts line follows the last slot.
            rewriteLine(DrawnLines - 1 - index, tableRow(slot));
        }
        return;
    }
    if (LastShown.size() < Model.slotList().size()) {
        LastShown.resize(Model.slotList().size());
    }
    Shown& shown = LastShown[std::size_t(index)];
    const int quarter = slot.percent >= 0 ? slot.percent / 25 : -1;
    if (shown.any && shown.state == slot.state &&
        (slot.state != SlotState::Updating ||
         (shown.step == slot.step && quarter <= shown.quarter))) {
        return;
    }
    shown = Shown{slot.state, slot.step, quarter, true};
    write(plainLine(slot).toUtf8() + '\n');
}

void StationTerminalView::countsChanged() {
    if (ViewMode == Mode::Table) {
        rewriteLine(1, countsLine(Model.counts()));
    } else {
        // In a log the counts follow each end; a new device alone does not change them much.
        const DayCounts& counts = Model.counts();
        const int ends = counts.ok + counts.failed + counts.judged;
        if (ends != ShownEnds) {
            ShownEnds = ends;
            write(countsLine(counts).toUtf8() + '\n');
        }
    }
}

void StationTerminalView::noticeRaised(const QString& text) {
    if (ViewMode == Mode::Lines) {
        write(text.toUtf8() + '\n');
        return;
    }
    // The notice takes the table's place and the table follows below it, where it stays.
    write(cursorUp(DrawnLines) + "\r\x1b[J" + text.toUtf8() + '\n');
    DrawnLines = 0;
    drawTable();
}
