/*
 * Turns step reports into gauge positions and step text on a panel. Reports without counts are
 * dropped first; erase and write reports then go to a helper each, and other steps change nothing.
 * Nothing is remembered between calls: the report with `done` at 0 sets the gauge's scale, so it
 * has to come before the others of its step.
 */
#include "ProgressDisplay.h"

#include "FrameCodec.h"

namespace {

int units(std::int64_t bytes) {
    return static_cast<int>(bytes / BlockSize);
}

void showErase(const StepProgress& report, ProgressPanel& panel) {
    if (report.failed) {
        return;
    }
    const int pagesLeft = units(report.total - report.done);
    if (report.done == 0) {
        panel.setGaugeMaximum(pagesLeft);
        panel.setGaugePosition(pagesLeft);
        return;
    }
    panel.setGaugePosition(pagesLeft);
    // Below the erased range: the top of the next one, all ones once nothing is left.
    const auto next = static_cast<std::uint32_t>(report.total - 1 - report.done);
    // With 4096 bytes to erase and 1024 done, 4096 - 1 - 1024 = 3071 is shown as 0BFF.
    panel.setStepText(QString::asprintf("Erasing address: %04X", next));
    if (report.done == report.total) {
        panel.setStepText(QStringLiteral("Erasing completed!"));
    }
}

void showWrite(const StepProgress& report, ProgressPanel& panel) {
    const auto address = static_cast<unsigned>(report.done);
    if (report.failed) {
        panel.setStepText(QString::asprintf("Error address: %04X", address));
        panel.setGaugePosition(0);
        return;
    }
    if (report.done == 0) {
        // The division drops a started block and the extra one makes up for it: data ending at 100
        // gives 1 + 1 = 2.
        panel.setGaugeMaximum(units(report.dataEnd) + 1);
    }
    panel.setGaugePosition(units(report.done));
    if (report.done < report.total) {
        panel.setStepText(QString::asprintf("Write address: %04X", address));
    } else {
        panel.setStepText(QStringLiteral("Completed!"));
        panel.setGaugePosition(0);
    }
}

}  // namespace

void showProgress(const StepProgress& report, ProgressPanel& panel) {
    if (!report.counted()) {
        return;
    }
    if (report.step == UpdateStep::Erase) {
        showErase(report, panel);
    } else if (report.step == UpdateStep::Write) {
        showWrite(report, panel);
    }
}
