/*
 * Turns a slot's status and the day's counts into text in two forms. tableRow() pads and cuts its
 * parts to fixed column widths, while plainLine() strings them together uncut; both turn to
 * tableDetail() for what follows the state, plainLine() only where it has no wording of its own.
 * Nothing is remembered between calls, so a text depends on its arguments alone.
 */
#include "StationText.h"

namespace {

// The table's columns; with a space between each they make TableWidth.
constexpr int NameWidth = 8;
// Widening one column means narrowing another: 8 + 12 + 19 + 3 + 33 are 75, and the four spaces
// between them make 79.
constexpr int StateWidth = 12;
constexpr int DeviceWidth = 19;
constexpr int AttemptWidth = 3;
constexpr int DetailWidth = 33;
// These two lie inside DetailWidth: step 7, space, bar 6 with its 2 brackets, 5 for " 100%" and 11
// for a space and the rate make 32 of the 33.
constexpr int StepWidth = 7;
constexpr int BarWidth = 6;

QString column(const QString& text, int width) {
    return fitted(text, width).leftJustified(width);
}

QString seconds(double value) {
    return QString::number(value, 'f', 1) + QStringLiteral(" s");
}

// Rounds down, so the bar is full at 100 only: 50 gives 50 * 6 / 100 = 3, "[###---]", and 99 still
// gives 5. The clamp keeps both repeat counts from going negative.
QString bar(int percent) {
    const int filled = std::clamp(percent, 0, 100) * BarWidth / 100;
    return u'[' + QString(filled, u'#') + QString(BarWidth - filled, u'-') + u']';
}

// What the table's last column and the plain line say beyond the state.
QString tableDetail(const SlotStatus& slot) {
    switch (slot.state) {
        case SlotState::Updating: {
            const QString step = slot.step.isEmpty() ? QStringLiteral("starting") : slot.step;
            // A negative percentage means that the progress is unknown; the row then shows the
            // step alone, without bar or rate.
            if (slot.percent < 0) {
                return step;
            }
            QString text = column(step, StepWidth) + u' ' + bar(slot.percent) +
                           QStringLiteral(" %1%").arg(std::clamp(slot.percent, 0, 100), 3);
            // Right-justified to 10 so that the unit stays in place as the rate grows from "9.8
            // kB/s" to "123.4 kB/s".
            if (slot.rate > 0) {
                text += u' ' + rateText(slot.rate).rightJustified(10);
            }
            return text.trimmed();
        }
        case SlotState::Ok:
            return seconds(slot.seconds);
        case SlotState::Failed:
            return slot.result;
        case SlotState::Unplugged:
        case SlotState::Interrupted:
            return slot.step.isEmpty() ? QString() : QStringLiteral("in ") + slot.step;
        case SlotState::Unusable:
            return slot.fix.isEmpty() ? slot.result : slot.result + QStringLiteral(": ") + slot.fix;
        case SlotState::Waiting:
        case SlotState::DoneAlready:
            break;
    }
    return {};
}

QString tableDevice(const SlotStatus& slot) {
    return slot.device.vendorProduct + u' ' +
           (slot.device.hasSerial() ? slot.device.serial : QStringLiteral("no serial"));
}

}  // namespace

QString fitted(const QString& text, int width) {
    if (text.size() <= width) {
        return text;
    }
    // One character is given up for the ellipsis: at width 8 a longer text keeps its first 7.
    return text.left(std::max(0, width - 1)) + QChar(0x2026);
}

QString rateText(double bytesPerSecond) {
    if (bytesPerSecond <= 0) {
        return {};
    }
    // A kB is 1000 bytes here, so 12345 gives "12.3 kB/s".
    return QString::number(bytesPerSecond / 1000.0, 'f', 1) + QStringLiteral(" kB/s");
}

QString slotLabel(const SlotStatus& slot) {
    // Both values go into one arg() call, so a "%2" inside a slot's name is not taken for a
    // placeholder.
    return QStringLiteral("slot %1 (%2)").arg(slot.name, slot.location);
}

QString plainLine(const SlotStatus& slot) {
    QString line = slotLabel(slot) + QStringLiteral(": ") + stateWords(slot.state);
    if (!slot.device.vendorProduct.isEmpty()) {
        line += u' ' + slot.device.text();
    }
    if (slot.attempt > 0) {
        line += QStringLiteral(" attempt %1").arg(slot.attempt);
    }
    QString detail;
    switch (slot.state) {
        case SlotState::Updating:
            detail = slot.step.isEmpty() ? QStringLiteral("starting") : slot.step;
            if (slot.percent >= 0) {
                detail += QStringLiteral(" %1%").arg(slot.percent);
            }
            if (slot.rate > 0) {
                detail += QStringLiteral(" (%1)").arg(rateText(slot.rate));
            }
            break;
        // The log line also tells how long the failed attempt took, which the table leaves out.
        case SlotState::Failed:
            detail = slot.result + QStringLiteral(" after ") + seconds(slot.seconds);
            break;
        default:
            detail = tableDetail(slot);
    }
    // A state without detail, such as a waiting slot, ends without a dangling comma.
    if (!detail.isEmpty()) {
        line += QStringLiteral(", ") + detail;
    }
    return line;
}

QString countsLine(const DayCounts& counts) {
    // The yield is a fraction, 0.923 for "92.3 %", and has no value when there is nothing to
    // compute it from; that shows as "-" rather than as 0 %.
    const std::optional<double> yield = counts.firstPassYield();
    return QStringLiteral("OK %1  failed %2  devices %3  first pass %4")
        .arg(counts.ok)
        .arg(counts.failed)
        .arg(counts.devices)
        .arg(yield ? QString::number(*yield * 100.0, 'f', 1) + QStringLiteral(" %")
                   : QStringLiteral("-"));
}

// Uses the same widths and separators as tableRow(); a change to one must be made in the other, or
// the headings no longer stand above their columns.
QString tableHeading() {
    return column(QStringLiteral("slot"), NameWidth) + u' ' +
           column(QStringLiteral("state"), StateWidth) + u' ' +
           column(QStringLiteral("device"), DeviceWidth) + u' ' +
           column(QStringLiteral("#"), AttemptWidth) + u' ' + QStringLiteral("step / result");
}

QString tableRow(const SlotStatus& slot) {
    QString row =
        column(slot.name, NameWidth) + u' ' + column(stateWords(slot.state), StateWidth) + u' ';
    // The joined columns have 19 + 3 + 33 characters plus the 2 spaces that would have parted
    // them, 57 in all, so the row still ends at 79.
    if (slot.device.vendorProduct.isEmpty()) {
        // No device (an unusable port): its reason takes the device's columns too.
        row += fitted(tableDetail(slot), DeviceWidth + AttemptWidth + DetailWidth + 2);
    } else {
        const QString attempt = slot.attempt > 0 ? QString::number(slot.attempt) : QString();
        row += column(tableDevice(slot), DeviceWidth) + u' ' + column(attempt, AttemptWidth) +
               u' ' + fitted(tableDetail(slot), DetailWidth);
    }
    return row.trimmed();
}
