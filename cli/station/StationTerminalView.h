#pragma once

#include <QIODevice>
#include <QObject>

#include <vector>

#include "StationModel.h"

// The station on the console. On a terminal, a table of the slots and the day's counts, drawn
// once and then kept in place: a change rewrites its own line only, so that 64 slots cost the
// terminal little. Otherwise (a file, a pipe: ShowsControlSequences in Console.h decides) a plain
// line per change, and for an update one at each step and quarter, so that logs stay readable.
class StationTerminalView : public QObject {
    Q_OBJECT
public:
    enum class Mode { Table, Lines };

    // Writes to `out`, which the caller keeps open for the view's lifetime.
    StationTerminalView(const StationModel& model, QIODevice& out, Mode mode,
                        QObject* parent = nullptr);

private:
    void slotChanged(int index);
    void countsChanged();
    void noticeRaised(const QString& text);
    void drawTable();
    // Rewrites the line `fromBottom` lines above the cursor, which stays below the table.
    void rewriteLine(int fromBottom, const QString& text);
    void write(const QByteArray& bytes);

    // What a slot's last plain line said, so that progress adds a line at a new quarter only.
    struct Shown {
        SlotState state = SlotState::Waiting;
        QString step;
        int quarter = -1;
        bool any = false;
    };

    const StationModel& Model;
    QIODevice& Out;
    Mode ViewMode;
    // Lines of the table on the screen (heading, slots, counts); 0 before the first draw.
    int DrawnLines = 0;
    std::vector<Shown> LastShown;
    // The ends (OK, failed, first attempts judged) the last counts line in a log had.
    int ShownEnds = 0;
};
