/*
 * Shows the progress of several device runs, as bars redrawn in place or as plain lines, and words
 * their steps and results. In bars mode changed() draws the first time and afterwards only starts
 * a timer, so that changes close together share one redraw; in lines mode printLine() writes at
 * once but thins a transfer down to its quarters. `Drawn` says that the bars stand on the terminal
 * with the cursor on the line below them, which drawBars() and note() count on when they move up.
 */
#include "ProgressView.h"

namespace {

// Redraws at most this often, so that many devices cost the terminal (and the CPU) little.
constexpr int RedrawMs = 100;
constexpr int BarWidth = 24;

// False for a run without a step too, so a caller may read *step once this has returned true.
bool transferStep(const std::optional<UpdateStep>& step) {
    return step == UpdateStep::Erase || step == UpdateStep::Write;
}

// The step's own name, as the report keys it.
QString nameOf(UpdateStep step) {
    return QString::fromLatin1(stepName(step));
}

QString kilobytes(qint64 bytes) {
    return QString::number(double(bytes) / 1000.0, 'f', 1);
}

}  // namespace

QString stepText(const std::optional<UpdateStep>& step) {
    if (!step) {
        return QStringLiteral("starting");
    }
    switch (*step) {
        case UpdateStep::Open:
            return QStringLiteral("opening the port");
        case UpdateStep::Probe:
            return QStringLiteral("asking the application");
        case UpdateStep::Load:
            return QStringLiteral("loading the image");
        case UpdateStep::Activate:
            return QStringLiteral("starting the bootloader");
        case UpdateStep::Erase:
            return QStringLiteral("erasing");
        case UpdateStep::Write:
            return QStringLiteral("writing");
        case UpdateStep::Done:
            break;
    }
    return QStringLiteral("ending");
}

// A kB is 1000 bytes here, so bytes per millisecond are already kB/s: 46000 bytes in 4000 ms give
// 11.5. With no time passed the rate is 0, not a division by zero.
double rateKBps(qint64 bytes, qint64 milliseconds) {
    return milliseconds > 0 ? double(bytes) / double(milliseconds) : 0.0;
}

// QuartersShown gets its one slot per run here and does not grow later, so the indexes given to
// changed() must stay below this size.
ProgressView::ProgressView(std::FILE* out, Mode mode, const std::vector<DeviceRun>& runs,
                           const QElapsedTimer& clock)
    : Out(out), ViewMode(mode), Runs(runs), Clock(clock), QuartersShown(runs.size(), 0) {
    Redraw.setSingleShot(true);
    Redraw.setInterval(RedrawMs);
    connect(&Redraw, &QTimer::timeout, this, [this] { drawBars(); });
}

void ProgressView::changed(std::size_t index, bool newStep) {
    if (ViewMode == Mode::Bars) {
        if (!Drawn) {
            drawBars();
        } else if (!Redraw.isActive()) {
            // A running timer is left alone: starting it again at each change would put the redraw
            // off for as long as changes kept coming.
            Redraw.start();
        }
    } else if (ViewMode == Mode::Lines) {
        printLine(Runs[index], newStep, index);
    }
}

void ProgressView::finish() {
    if (ViewMode == Mode::Bars) {
        // The last changes may still be waiting for the timer, so they are drawn directly and the
        // pending redraw is dropped.
        Redraw.stop();
        drawBars();
    }
}

QString endText(const DeviceRun& run) {
    if (run.interrupted) {
        return run.reason;
    }
    return run.result.isEmpty() ? QStringLiteral("no result") : run.result;
}

void ProgressView::note(const QString& text) {
    std::FILE* out = ViewMode == Mode::Off ? stderr : Out;
    QByteArray bytes;
    if (ViewMode == Mode::Bars && Drawn) {
        // The bars make room: the note takes the first bar's line, and the bars follow below.
        bytes += "\x1b[" + QByteArray::number(qsizetype(Runs.size())) + "A\r\x1b[J";
        // The cursor is already at the first bar's line; with this still true, drawBars() would
        // move up once more and write over the note.
        Drawn = false;
    }
    bytes += text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out);
    std::fflush(out);
    if (ViewMode == Mode::Bars) {
        drawBars();
    }
}

QString ProgressView::barLine(const DeviceRun& run) const {
    const QString port = run.port.leftJustified(7);
    if (run.finished) {
        return port + endText(run);
    }
    if (!transferStep(run.step) || run.total <= 0) {
        return port + stepText(run.step);
    }
    // Held to 1 so that the count of '-' cannot go below zero. 30000 of 40000 bytes give 0.75: 18
    // '#', 6 '-' and 75%.
    const double fraction = std::min(1.0, double(run.done) / double(run.total));
    const int filled = int(fraction * BarWidth);
    const QString bar = QString(filled, u'#') + QString(BarWidth - filled, u'-');
    const qint64 elapsed = Clock.elapsed() - run.stepStartedMs;
    return port + nameOf(*run.step).leftJustified(6) +
           QStringLiteral("[%1] %2%  %3/%4 kB  %5 kB/s")
               .arg(bar)
               .arg(int(fraction * 100), 3)
               .arg(kilobytes(run.done), kilobytes(run.total))
               .arg(rateKBps(run.done, elapsed), 0, 'f', 1);
}

void ProgressView::drawBars() {
    QByteArray text;
    if (Drawn) {
        // Back to the first bar, each line then rewritten in place.
        text += "\x1b[" + QByteArray::number(qsizetype(Runs.size())) + "A";
    }
    for (const DeviceRun& run : Runs) {
        // Each line ends in a newline, which leaves the cursor below the last bar, as many lines
        // down as the next redraw moves up.
        text += "\r\x1b[2K" + barLine(run).toUtf8() + "\n";
    }
    Drawn = true;
    std::fwrite(text.constData(), 1, std::size_t(text.size()), Out);
    std::fflush(Out);
}

void ProgressView::printLine(const DeviceRun& run, bool newStep, std::size_t index) {
    QString line;
    if (run.finished) {
        line = run.port + QStringLiteral(": ") + endText(run);
    } else if (newStep && run.step != UpdateStep::Done) {
        QuartersShown[index] = 0;
        line = run.port + QStringLiteral(": ") + stepText(run.step);
    } else if (transferStep(run.step) && run.total > 0) {
        // Whole quarters, rounded down: 30000 of 40000 bytes give 3, shown as 75%. Quarter 0 is
        // never printed, and a jump from 1 to 3 prints 75% alone.
        const int quarter = int(4 * run.done / run.total);
        if (quarter <= QuartersShown[index]) {
            return;
        }
        QuartersShown[index] = quarter;
        line =
            run.port + QStringLiteral(": %1 %2% (%3 of %4 kB, %5 kB/s)")
                           .arg(nameOf(*run.step))
                           .arg(quarter * 25)
                           .arg(kilobytes(run.done), kilobytes(run.total))
                           .arg(rateKBps(run.done, Clock.elapsed() - run.stepStartedMs), 0, 'f', 1);
    } else {
        return;
    }
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, std::size_t(text.size()), Out);
    std::fflush(Out);
}
