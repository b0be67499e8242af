/*
 * Prints two reports: a table of the serial ports and the verdict on a HEX file. runPorts()
 * gathers every row before it prints, as the column widths depend on all of them. runCheck() turns
 * one HexFileReport into either JSON or text, using the helpers for addresses, ranges and the
 * warning about high program data. Ranges are half-open, with `end` one past the last byte, so the
 * helpers subtract one to show the last address. A warning leaves the exit code alone; a refused
 * file changes it.
 */
#include "InfoCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>

#include "BridgeIdentity.h"
#include "CliOptions.h"
#include "ExitCodes.h"
#include "HexFileCheck.h"
#include "Output.h"
#include "SerialPorts.h"

namespace {

// Pads to at least six digits. toUpper() also turns the prefix into 0X, which the last step puts
// back: 0xf7fc becomes 0x00F7FC. A value above 0xFFFFFF takes more digits and is not cut.
QString address(std::uint32_t value) {
    return QStringLiteral("0x%1")
        .arg(value, 6, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// A range with first 0x800 and end 0x1000 is shown as 0x000800-0x000FFF.
QString rangeText(const HexFileReport::Range& range) {
    return QStringLiteral("  %1-%2  %3 bytes\n")
        .arg(address(range.first), address(range.end - 1))
        .arg(range.size());
}

QJsonArray rangesJson(const std::vector<HexFileReport::Range>& ranges) {
    QJsonArray out;
    for (const auto& range : ranges) {
        // QJsonValue has no constructor for unsigned integers, and a double holds every 32-bit
        // address exactly. The addresses are plain numbers here, not hex text.
        out.append(QJsonObject{{QStringLiteral("first"), double(range.first)},
                               {QStringLiteral("last"), double(range.end - 1)},
                               {QStringLiteral("bytes"), double(range.size())}});
    }
    return out;
}

// The update moves the image's reset vector into the four bytes below the boot block, and on
// the devices we know the boot block starts at 0xF800: program data from 0xF7FC on is
// overwritten there, or above it never written.
constexpr std::uint32_t KnownBootStart = 0xF800;
constexpr std::uint32_t ResetVectorCopy = KnownBootStart - 4;

// Program data at or above ResetVectorCopy, as a warning; empty when there is none.
QString highDataWarning(const HexFileReport& report) {
    std::uint32_t bytes = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    for (const auto& range : report.programRanges) {
        // A range whose end is 0xF7FC has its last byte at 0xF7FB and is clear of the vector's
        // copy, hence <= and not <.
        if (range.end <= ResetVectorCopy) {
            continue;
        }
        // Only the part from the limit on counts: a range from 0xF700 with end 0xF810 gives 0xF7FC
        // as its start, 0xF80F as its last address and 20 bytes.
        const std::uint32_t from = std::max(range.first, ResetVectorCopy);
        // `bytes` is 0 only until the first range that counts, so `first` is fixed there while
        // `last` moves on with each later range; this relies on ascending ranges. Gaps between
        // them are not counted, so `bytes` can be less than the span shown.
        first = bytes == 0 ? from : first;
        last = range.end - 1;
        bytes += range.end - from;
    }
    if (bytes == 0) {
        return {};
    }
    return QStringLiteral(
               "%1 bytes of program data lie at %2-%3, at or above %4: the update writes the "
               "reset vector into the four bytes below the boot block, which starts at %5 on "
               "the devices we know, so this data is overwritten or not written")
        .arg(bytes)
        .arg(address(first), address(last), address(ResetVectorCopy), address(KnownBootStart));
}

}  // namespace

int runPorts(const CliOptions&) {
    // A technician asks once: the search for holders is worth its cost here.
    const std::vector<serialports::PortInfo> ports =
        serialports::listPorts(serialports::Holders::Find);
    // A machine without serial ports is a valid answer, not a failure.
    if (ports.empty()) {
        print(stdout, QStringLiteral("no serial ports found\n"));
        return exitcode::AllOk;
    }
    // The headings are the first row, so they take part in the width calculation. Every later row
    // needs the same six columns, as `widths` is sized from this one.
    QList<QStringList> rows{{QStringLiteral("kernel name"), QStringLiteral("COM name"),
                             QStringLiteral("device"), QStringLiteral("access"),
                             QStringLiteral("held by"), QStringLiteral("USB bridge")}};
    for (const auto& port : ports) {
        QStringList holders;
        for (const serialports::Holder& holder : port.holders) {
            holders.append(QStringLiteral("%1 %2")
                               .arg(holder.pid)
                               .arg(QString::fromStdString(holder.command)));
        }
        rows.append({port.kernelName.empty() ? QStringLiteral("(no driver)")
                                             : QString::fromStdString(port.kernelName),
                     QString::fromStdString(port.comName), QString::fromStdString(port.devicePath),
                     port.accessible ? QStringLiteral("yes")
                                     : QStringLiteral("no (%1)").arg(
                                           QString::fromStdString(port.accessProblem)),
                     holders.join(QStringLiteral(", ")), bridgeText(bridgeIdentity(port.bridge))});
    }
    // Columns as wide as their longest entry: device paths can be long.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        // The last column is left out of the padding. The others get their width plus two spaces:
        // a column whose longest entry is the 11 characters of "kernel name" takes 13.
        for (qsizetype i = 0; i + 1 < row.size(); ++i) {
            line += row[i].leftJustified(widths[i] + 2);
        }
        // A port without a USB bridge ends at its last known column.
        text += (line + row.last()).trimmed() + u'\n';
    }
    print(stdout, text);
    return exitcode::AllOk;
}

int runCheck(const CliOptions& options) {
    const HexFileReport report = checkHexFile(options.hexFile.toStdString());
    // Asked only of an accepted file; a refused one has its error to report instead.
    const QString warning = report.accepted() ? highDataWarning(report) : QString();
    if (options.json) {
        QJsonObject object{
            {QStringLiteral("file"), options.hexFile},
            {QStringLiteral("accepted"), report.accepted()},
            {QStringLiteral("records"), report.records},
            {QStringLiteral("data_records"), report.dataRecords},
            {QStringLiteral("end_of_file_records"), report.endOfFileRecords},
            {QStringLiteral("extended_linear_address_records"), report.addressRecords},
            {QStringLiteral("program_bytes"), double(report.programBytes)},
            {QStringLiteral("program_ranges"), rangesJson(report.programRanges)},
            {QStringLiteral("gaps"), rangesJson(report.gaps)},
            {QStringLiteral("other_region_bytes"), report.otherRegionBytes},
            {QStringLiteral("warnings"), warning.isEmpty() ? QJsonArray() : QJsonArray{warning}},
        };
        // In JSON mode the error goes into the object on stdout and nothing is written to stderr
        // here, so a caller finds the whole verdict in one document.
        if (!report.accepted()) {
            object.insert(QStringLiteral("error"), QString::fromStdString(report.errorText()));
            object.insert(QStringLiteral("error_line"), report.errorLine);
        }
        print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
        return report.accepted() ? exitcode::AllOk : exitcode::BadHexFile;
    }
    // For a file that could not be read the counts below would say nothing, so only the error is
    // shown.
    if (!report.readError.empty()) {
        print(stderr, QString::fromStdString(report.errorText()) + u'\n');
        return exitcode::BadHexFile;
    }
    // arg() with two strings fills both markers in one pass, so a file name that itself contains
    // %2 is left as it is.
    QString text = QStringLiteral("%1: %2\n")
                       .arg(options.hexFile, report.accepted() ? QStringLiteral("accepted")
                                                               : QStringLiteral("refused"));
    text += QStringLiteral(
                "records:        %1 accepted (%2 data, %3 end of file, %4 extended "
                "linear address)\n")
                .arg(report.records)
                .arg(report.dataRecords)
                .arg(report.endOfFileRecords)
                .arg(report.addressRecords);
    text += QStringLiteral("program memory: %1 bytes in %2 range(s)\n")
                .arg(report.programBytes)
                .arg(report.programRanges.size());
    for (const auto& range : report.programRanges) {
        text += rangeText(range);
    }
    text += QStringLiteral("gaps:           %1\n").arg(report.gaps.size());
    for (const auto& gap : report.gaps) {
        text += rangeText(gap);
    }
    if (report.otherRegionBytes > 0) {
        text += QStringLiteral(
                    "other regions:  %1 bytes (configuration or data EEPROM; read and "
                    "checked, not written)\n")
                    .arg(report.otherRegionBytes);
    }
    print(stdout, text);
    // The report goes to stdout, warnings and errors to stderr. A refused file therefore still
    // shows its counts, and the reason follows on the other stream.
    if (!warning.isEmpty()) {
        print(stderr, QStringLiteral("%1: warning: %2\n").arg(options.hexFile, warning));
    }
    if (!report.accepted()) {
        print(stderr, QString::fromStdString(report.errorText()) + u'\n');
        return exitcode::BadHexFile;
    }
    return exitcode::AllOk;
}
