/*
 * Turns a list of update records into four outputs: a terminal summary, JSON, CSV and a
 * self-contained HTML page. The public functions at the end pass the records and one `nowUtc` to
 * recordFigures, then hand the figures to the helpers in the unnamed namespace. Helpers that
 * return cells or plain phrases keep record text raw and serve the terminal and the page alike;
 * the text is made fit for its output where it is placed: visibleText for the terminal, html() for
 * the page, csvCell for the CSV. Nothing here is kept between calls, and only writeRecordsReport
 * touches a file.
 */
#include "RecordReport.h"

#include "RecordCharts.h"
#include "RecordFigures.h"
#include "SafeText.h"
#include "SvgChart.h"

#include <QJsonArray>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace {

// The singular is for exactly 1, so 0 gives "0 updates".
QString updatesText(int count) {
    return count == 1 ? QStringLiteral("1 update") : QStringLiteral("%1 updates").arg(count);
}

// Keeps the order of the list, for example "OK 22, (none) 3". An empty list gives an empty string,
// and a caller that wants a dash in its place adds it itself.
QString resultsText(const QList<ResultCount>& results) {
    QStringList parts;
    for (const ResultCount& r : results) {
        // One call for both: a result text may itself hold "%1".
        parts.append(QStringLiteral("%1 %2").arg(
            r.result.isEmpty() ? QStringLiteral("(none)") : r.result, QString::number(r.count)));
    }
    // The text is still raw here: the terminal callers pass it through visibleText and the page
    // through html().
    return parts.join(QStringLiteral(", "));
}

// Which columns for updates without a recorded end the group tables show: only those the
// selection has, so that tables without such updates keep their width.
struct UnendedShown {
    bool interrupted = false;
    bool running = false;
};

// Decided by the totals of the whole list, not by a group's own, so that all rows of both group
// tables have the same columns. A group without interrupted updates then shows 0 under that
// heading.
UnendedShown unendedShown(const RecordFigures& f) {
    return {f.all.interrupted > 0, f.all.running > 0};
}

// The columns a group's row shows after its name, in the text and the HTML alike.
QStringList groupColumns(UnendedShown shown) {
    QStringList columns = {QStringLiteral("updates"), QStringLiteral("OK"),
                           QStringLiteral("failed")};
    // The optional columns stand between "failed" and "failure rate". groupCells tests the same
    // flags in the same order; changing one alone puts figures under the wrong heading.
    if (shown.interrupted) {
        columns.append(QStringLiteral("interrupted"));
    }
    if (shown.running) {
        columns.append(QStringLiteral("running"));
    }
    return columns + QStringList{QStringLiteral("failure rate"), QStringLiteral("median"),
                                 QStringLiteral("95th percentile")};
}

// Gives one cell for each column of groupColumns with the same `shown`: six without unended
// updates, eight with both kinds. Unset rates and times become "-" through percentText and
// secondsText, so a row never gets shorter for a missing value.
QStringList groupCells(const GroupFigures& g, UnendedShown shown) {
    QStringList cells = {QString::number(g.updates), QString::number(g.ok),
                         QString::number(g.failed)};
    if (shown.interrupted) {
        cells.append(QString::number(g.interrupted));
    }
    if (shown.running) {
        cells.append(QString::number(g.running));
    }
    return cells + QStringList{percentText(g.failureRate), secondsText(g.medianSeconds),
                               secondsText(g.p95Seconds)};
}

// `firmware` says which kind of group this is. Firmware needs the start of its SHA-256 beside the
// name, since two different HEX files can share a file name; a station has its name only.
QString groupName(const GroupFigures& g, bool firmware) {
    if (firmware) {
        return firmwareLabel(g);
    }
    return g.name.isEmpty() ? QStringLiteral("(no name)") : g.name;
}

// Empty when the list has no valid first start. Both callers ask for it only when there are
// records, so the period never leaves a gap in their sentence.
QString periodText(const RecordFigures& f) {
    if (!f.firstStarted.isValid()) {
        return {};
    }
    return QStringLiteral("%1 to %2")
        .arg(utcMinuteText(f.firstStarted), utcMinuteText(f.lastStarted));
}

// The median decides for both figures: when it is unset, no OK update had a limit and there is no
// slowest one either. Otherwise the text reads like "median 1.16, slowest 1.40 times the limit",
// where 1.16 means 16 % longer than the limit.
QString limitText(const RecordFigures& f) {
    if (!f.medianOfLimit) {
        return QStringLiteral("no OK update with a limit");
    }
    return QStringLiteral("median %1, slowest %2 times the limit")
        .arg(ratioText(f.medianOfLimit), ratioText(f.slowestOfLimit));
}

// Derived from LongestUpdateSeconds, so that the headings and notes that quote the time follow the
// constant when it changes.
QString longestUpdateText() {
    return QStringLiteral("%1 min").arg(LongestUpdateSeconds / 60);
}

// The columns of an update whose end is not recorded: where and when it ran.
const QStringList unendedColumns = {QStringLiteral("started"),  QStringLiteral("station"),
                                    QStringLiteral("operator"), QStringLiteral("port"),
                                    QStringLiteral("bridge"),   QStringLiteral("firmware")};

// One cell for each entry of unendedColumns, in that order; a new column has to be added to both.
// Both the terminal table and the page section use these cells and treat the raw text themselves.
QStringList unendedCells(const UpdateRecord& r) {
    return {
        utcMinuteText(r.started), r.station, r.operatorName, r.port, bridgeText(r), r.firmwareFile};
}

// Rows as lines of columns two spaces apart: the first `left` columns left-aligned, the others
// right-aligned. Cells are shown as visibleText, so that a record's text can neither drive the
// terminal nor break a row in two.
QStringList alignedLines(const QList<QStringList>& rows, qsizetype left) {
    // The cells are converted before the widths are measured, because visibleText can change a
    // text's length and the columns must fit what is printed.
    QList<QStringList> shown;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : row) {
            cells.append(visibleText(cell));
        }
        shown.append(cells);
    }
    // The first row sets the number of columns. There must be at least one row, and no row may be
    // longer than the first, or widths[c] is out of range; callers ensure this by putting the
    // header first and building rows to match it.
    QList<qsizetype> widths(shown.first().size(), 0);
    for (const QStringList& row : shown) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    QStringList lines;
    for (const QStringList& row : shown) {
        QStringList cells;
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Pads to the widest cell of the column: with "7" and "120" in a right-aligned column,
            // the 7 is printed as "  7".
            cells.append(c < left ? row[c].leftJustified(widths[c])
                                  : row[c].rightJustified(widths[c]));
        }
        QString line = cells.join(QStringLiteral("  "));
        // Removes the padding that a left-aligned last column or an empty last cell leaves at the
        // end of the line. It stops at an empty line, which does not end with a space.
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
        lines.append(line);
    }
    return lines;
}

// A table of groups for the terminal: the name left-aligned, the figures right-aligned, the
// results on a line of their own below each row.
QString groupTable(const QString& heading, const QList<GroupFigures>& groups, bool firmware,
                   UnendedShown shown) {
    // The heading takes the place of the name column's title, so the group names, indented by two
    // spaces, line up below it.
    QList<QStringList> rows = {QStringList{heading} + groupColumns(shown)};
    for (const GroupFigures& g : groups) {
        rows.append(QStringList{QStringLiteral("  ") + groupName(g, firmware)} +
                    groupCells(g, shown));
    }
    const QStringList lines = alignedLines(rows, 1);
    QString text = lines.first() + QLatin1Char('\n');
    for (qsizetype g = 0; g < groups.size(); ++g) {
        text += lines[g + 1] + QLatin1Char('\n');
        const QString results = resultsText(groups[g].results);
        // The results do not go through alignedLines, where a long list would widen a column for
        // all rows. They therefore need their own visibleText.
        text += QStringLiteral("    ") +
                (results.isEmpty() ? QStringLiteral("-") : visibleText(results)) +
                QLatin1Char('\n');
    }
    return text;
}

// The indent is put into the first cell of the header and of each row, so that it counts in the
// column width and the alignment holds. Called only with records; an empty list would print the
// header alone.
QString unendedTable(const QString& heading, const QList<UpdateRecord>& records) {
    QList<QStringList> rows;
    QStringList header = unendedColumns;
    header.first().prepend(QStringLiteral("  "));
    rows.append(header);
    for (const UpdateRecord& r : records) {
        QStringList cells = unendedCells(r);
        cells.first().prepend(QStringLiteral("  "));
        rows.append(cells);
    }
    // Passing the full column count as `left` aligns all columns to the left, since these are
    // names and times rather than figures.
    return heading + QLatin1Char('\n') + alignedLines(rows, rows.first().size()).join('\n') +
           QLatin1Char('\n');
}

QString devicesText(int count) {
    return count == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(count);
}

// The first-pass line and what it leaves out, for the terminal and the page alike.
QString firstPassText(const RecordFigures& f) {
    // The percent sign that yieldText brings in is followed by a space and so is no place marker;
    // the second arg finds only %2 left to fill.
    return QStringLiteral("First-pass yield %1, retries %2")
        .arg(yieldText(f.firstPass))
        .arg(f.firstPass.retries);
}

// Names only the reasons that apply and returns an empty string when none does, on which both
// callers leave the line out. The first two counts are devices and the third is updates, since an
// update without an identity cannot be assigned to a device. Example: "Not in the yield: 2 devices
// whose first attempt started before the selection, 1 update without a device identity".
QString notJudgedText(const RecordFigures& f) {
    QStringList apart;
    if (f.devicesBefore > 0) {
        apart.append(QStringLiteral("%1 whose first attempt started before the selection")
                         .arg(devicesText(f.devicesBefore)));
    }
    if (f.devicesUndecided > 0) {
        apart.append(
            QStringLiteral("%1 without an ended update yet").arg(devicesText(f.devicesUndecided)));
    }
    if (f.withoutIdentity > 0) {
        apart.append(
            QStringLiteral("%1 without a device identity").arg(updatesText(f.withoutIdentity)));
    }
    return apart.isEmpty()
               ? QString()
               : QStringLiteral("Not in the yield: ") + apart.join(QStringLiteral(", "));
}

// The columns of a first-pass row after its names.
const QStringList yieldColumns = {QStringLiteral("devices"), QStringLiteral("first pass"),
                                  QStringLiteral("yield"), QStringLiteral("retries")};

// The order follows yieldColumns. The yield is "-" when no device was judged, which is not the
// same as 0 %.
QStringList yieldCells(const YieldFigures& y) {
    return {QString::number(y.devices), QString::number(y.firstPass), percentText(y.yield),
            QString::number(y.retries)};
}

QString nameOr(const QString& name) {
    return name.isEmpty() ? QStringLiteral("(no name)") : name;
}

// `withSlot` adds a second name column. It has to agree in three places: the header, each row and
// the number of left-aligned columns given to alignedLines.
QString yieldTable(const QString& heading, const QList<YieldFigures>& groups, bool withSlot) {
    QStringList header = {heading};
    if (withSlot) {
        header.append(QStringLiteral("slot"));
    }
    QList<QStringList> rows = {header + yieldColumns};
    for (const YieldFigures& y : groups) {
        QStringList names = {QStringLiteral("  ") + nameOr(y.station)};
        if (withSlot) {
            // The slot needs no "(no name)", as the groups by slot come only from updates that
            // have one.
            names.append(y.slot);
        }
        rows.append(names + yieldCells(y));
    }
    return alignedLines(rows, withSlot ? 2 : 1).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A device's history: every update of it, oldest first, where and how it went.
const QStringList historyColumns = {QStringLiteral("started"), QStringLiteral("station"),
                                    QStringLiteral("slot"),    QStringLiteral("attempt"),
                                    QStringLiteral("port"),    QStringLiteral("firmware"),
                                    QStringLiteral("status"),  QStringLiteral("result")};

// Shows seconds, where utcMinuteText stops at the minute, so that quick retries of a device can be
// told apart. The time is converted to UTC first, so the suffix is right whatever zone the
// record's time is in.
QString utcSecondText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

// One cell for each entry of historyColumns, in that order. The status depends on `nowUtc`: a
// record without an end is running or interrupted according to its age, so this must be the same
// time the figures were made with.
QStringList historyCells(const UpdateRecord& r, const QDateTime& nowUtc) {
    return {utcSecondText(r.started),
            r.station,
            r.slot,
            r.attempt ? QString::number(*r.attempt) : QStringLiteral("-"),
            r.port,
            r.firmwareFile,
            statusName(recordStatus(r, nowUtc)),
            r.result};
}

// The distinct device keys in the order they first appear. The search through the list is linear,
// which suits the records of one device or a few, not a whole archive of devices.
QStringList devicesOf(const QList<UpdateRecord>& records) {
    QStringList keys;
    for (const UpdateRecord& r : records) {
        if (const QString key = deviceKey(r); !keys.contains(key)) {
            keys.append(key);
        }
    }
    return keys;
}

// With records, the heading names the identities found in them in place of the text asked for, and
// there may be more than one. Only without records is the asked text itself shown. Nothing is
// sorted here: "oldest first" holds only if the caller passes the records in that order.
QString historyHeading(const QString& device, const QList<UpdateRecord>& records) {
    if (records.isEmpty()) {
        return QStringLiteral("Device %1: no updates recorded").arg(device);
    }
    return QStringLiteral("Device %1: %2, oldest first")
        .arg(devicesOf(records).join(QStringLiteral(", ")), updatesText(int(records.size())));
}

QString historyTable(const QString& device, const QList<UpdateRecord>& records,
                     const QDateTime& nowUtc) {
    // The heading may carry the user's text or identities from the records and bypasses
    // alignedLines, hence its own visibleText.
    QString text = visibleText(historyHeading(device, records)) + QLatin1Char('\n');
    if (records.isEmpty()) {
        return text;
    }
    QList<QStringList> rows;
    QStringList header = historyColumns;
    header.first().prepend(QStringLiteral("  "));
    rows.append(header);
    for (const UpdateRecord& r : records) {
        QStringList cells = historyCells(r, nowUtc);
        cells.first().prepend(QStringLiteral("  "));
        rows.append(cells);
    }
    return text + alignedLines(rows, rows.first().size()).join(QLatin1Char('\n')) +
           QLatin1Char('\n');
}

// Unset becomes an explicit null, so the key is present in each object and a reader can tell "no
// data" from a real 0.
QJsonValue optionalNumber(std::optional<double> value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The counts in "results" are keyed by the raw result text, so an empty result gets the key "" and
// not "(none)". insert replaces an existing key, so this needs each text only once in g.results.
// QJsonObject sorts its keys, so the most-frequent-first order is not kept.
QJsonObject groupJson(const GroupFigures& g) {
    QJsonObject results;
    for (const ResultCount& r : g.results) {
        results.insert(r.result, r.count);
    }
    return {{QStringLiteral("updates"), g.updates},
            {QStringLiteral("ok"), g.ok},
            {QStringLiteral("failed"), g.failed},
            {QStringLiteral("interrupted"), g.interrupted},
            {QStringLiteral("running"), g.running},
            {QStringLiteral("failure_rate"), optionalNumber(g.failureRate)},
            {QStringLiteral("median_seconds"), optionalNumber(g.medianSeconds)},
            {QStringLiteral("p95_seconds"), optionalNumber(g.p95Seconds)},
            {QStringLiteral("results"), results}};
}

// Holds only what the whole list, a station and a slot have in common; firstPassJson adds the
// station and slot names where they apply.
QJsonObject yieldJson(const YieldFigures& y) {
    QJsonObject o = {{QStringLiteral("devices"), y.devices},
                     {QStringLiteral("first_pass"), y.firstPass},
                     {QStringLiteral("yield"), optionalNumber(y.yield)},
                     {QStringLiteral("retries"), y.retries}};
    return o;
}

// The figures of the whole list stand at the top level, next to the counts of what the yield
// leaves out. The groups are arrays of objects rather than objects keyed by name: this keeps their
// order and lets two stations have a slot of the same name.
QJsonObject firstPassJson(const RecordFigures& f) {
    QJsonObject o = yieldJson(f.firstPass);
    o.insert(QStringLiteral("devices_before"), f.devicesBefore);
    o.insert(QStringLiteral("devices_undecided"), f.devicesUndecided);
    o.insert(QStringLiteral("without_identity"), f.withoutIdentity);
    QJsonArray stations;
    for (const YieldFigures& y : f.firstPassByStation) {
        QJsonObject g = yieldJson(y);
        g.insert(QStringLiteral("station"), y.station);
        stations.append(g);
    }
    o.insert(QStringLiteral("by_station"), stations);
    QJsonArray slotGroups;
    for (const YieldFigures& y : f.firstPassBySlot) {
        QJsonObject g = yieldJson(y);
        g.insert(QStringLiteral("station"), y.station);
        g.insert(QStringLiteral("slot"), y.slot);
        slotGroups.append(g);
    }
    o.insert(QStringLiteral("by_slot"), slotGroups);
    return o;
}

QJsonObject summaryJson(const RecordFigures& f) {
    QJsonObject summary = groupJson(f.all);
    // Without records the two times are invalid and become null. Valid ones are written in UTC
    // with milliseconds, like "2026-12-17T06:02:00.000Z".
    const auto time = [](const QDateTime& t) {
        return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODateWithMs))
                           : QJsonValue(QJsonValue::Null);
    };
    summary.insert(QStringLiteral("first_started"), time(f.firstStarted));
    summary.insert(QStringLiteral("last_started"), time(f.lastStarted));
    summary.insert(QStringLiteral("median_of_limit"), optionalNumber(f.medianOfLimit));
    summary.insert(QStringLiteral("slowest_of_limit"), optionalNumber(f.slowestOfLimit));
    QJsonArray firmware;
    for (const GroupFigures& g : f.byFirmware) {
        // GroupFigures::name has a different meaning in each list, so groupJson leaves it out and
        // the key is chosen here: "firmware_file" with its hash, or "station" below.
        QJsonObject o = groupJson(g);
        o.insert(QStringLiteral("firmware_file"), g.name);
        o.insert(QStringLiteral("firmware_file_sha256"), g.sha256);
        firmware.append(o);
    }
    summary.insert(QStringLiteral("by_firmware"), firmware);
    QJsonArray stations;
    for (const GroupFigures& g : f.byStation) {
        QJsonObject o = groupJson(g);
        o.insert(QStringLiteral("station"), g.name);
        stations.append(o);
    }
    summary.insert(QStringLiteral("by_station"), stations);
    summary.insert(QStringLiteral("first_pass"), firstPassJson(f));
    return summary;
}

// A record's JSON with what became of it, and whether it judged its device's first attempt.
QJsonObject rowJson(const UpdateRecord& r, const QDateTime& nowUtc, const RecordFigures& f) {
    QJsonObject row = recordToJson(r);
    // Uses the same `nowUtc` as the figures, so that the rows' statuses add up to the counts in
    // the summary.
    row.insert(QStringLiteral("status"), statusName(recordStatus(r, nowUtc)));
    // The key is added only for the update that judged its device. A retry or an unjudged update
    // has no "first_pass" at all, which differs from false, a first attempt that failed; a plain
    // value() lookup would merge the two.
    if (const auto judged = f.judgedFirstPass.constFind(r.id); judged != f.judgedFirstPass.cend()) {
        row.insert(QStringLiteral("first_pass"), *judged);
    }
    return row;
}

// Null, or a key the row does not have, is neither bool nor number; toString then gives an empty
// text, so the cell stays empty rather than reading "null".
QString csvFieldOf(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    }
    if (value.isDouble()) {
        return csvNumber(value.toDouble());
    }
    return csvCell(value.toString());
}

// Record text on the page: control characters visible, markup escaped.
QString html(const QString& text) {
    // toHtmlEscaped covers <, >, & and the double quote, but not the single quote. Attributes
    // filled with this text must therefore be written in double quotes, as nameCell does.
    return visibleText(text).toHtmlEscaped();
}

// A name that may be long: cut at the cell's width, whole in its title.
QString nameCell(const QString& name) {
    // Both %1 are filled by the one arg call, so the title and the visible text are the same.
    return QStringLiteral("<td class=\"name\"><div class=\"cut\" title=\"%1\">%1</div></td>")
        .arg(html(name));
}

QString headerCell(const QString& text, bool name) {
    return QStringLiteral("<th%1>%2</th>")
        .arg(name ? QStringLiteral(" class=\"name\"") : QString(), html(text));
}

QString htmlGroupTable(const char* id, const QString& heading, const QList<GroupFigures>& groups,
                       bool firmware, UnendedShown shown) {
    // The id goes into the markup unescaped, so it must be a fixed literal and unique on the page,
    // as at the calls below.
    QString table = QStringLiteral("<table id=\"%1\">\n<tr>").arg(QLatin1String(id)) +
                    headerCell(heading, true);
    for (const QString& column : groupColumns(shown)) {
        table += headerCell(column, false);
    }
    table += headerCell(QStringLiteral("results"), true) + QStringLiteral("</tr>\n");
    for (const GroupFigures& g : groups) {
        table += QStringLiteral("<tr>") + nameCell(groupName(g, firmware));
        for (const QString& cell : groupCells(g, shown)) {
            // Each cell is filled by its own arg and then appended. An arg over the growing table
            // would take a "%1" in a record's text for a place marker.
            table += QStringLiteral("<td>%1</td>").arg(html(cell));
        }
        table += QStringLiteral("<td class=\"name results\">%1</td></tr>\n")
                     .arg(html(resultsText(g.results)));
    }
    return table + QStringLiteral("</table>\n");
}

QString htmlUnendedSection(const char* id, const QString& heading, const QString& note,
                           const QList<UpdateRecord>& records) {
    // No records, no section: the page can call this for both lists without checking them first.
    if (records.isEmpty()) {
        return {};
    }
    QString section = QStringLiteral("<h2>%1</h2>\n<p class=\"note\">%2</p>\n<table id=\"%3\">\n")
                          .arg(html(heading), html(note), QLatin1String(id));
    section += QStringLiteral("<tr>");
    for (const QString& column : unendedColumns) {
        section += headerCell(column, true);
    }
    section += QStringLiteral("</tr>\n");
    for (const UpdateRecord& r : records) {
        section += QStringLiteral("<tr>");
        for (const QString& cell : unendedCells(r)) {
            section += nameCell(cell);
        }
        section += QStringLiteral("</tr>\n");
    }
    return section + QStringLiteral("</table>\n");
}

// The first `names` columns are left-aligned and cut when too long, and the rest are right-aligned
// figures. The history passes its full column count, so all its cells are treated as names.
QString htmlTable(const char* id, const QStringList& header, const QList<QStringList>& rows,
                  qsizetype names) {
    QString table = QStringLiteral("<table id=\"%1\">\n<tr>").arg(QLatin1String(id));
    for (qsizetype c = 0; c < header.size(); ++c) {
        table += headerCell(header[c], c < names);
    }
    table += QStringLiteral("</tr>\n");
    for (const QStringList& row : rows) {
        table += QStringLiteral("<tr>");
        for (qsizetype c = 0; c < row.size(); ++c) {
            table += c < names ? nameCell(row[c]) : QStringLiteral("<td>%1</td>").arg(html(row[c]));
        }
        table += QStringLiteral("</tr>\n");
    }
    return table + QStringLiteral("</table>\n");
}

QString htmlYieldTable(const char* id, const QList<YieldFigures>& groups, bool withSlot) {
    QStringList header = {QStringLiteral("station")};
    if (withSlot) {
        header.append(QStringLiteral("slot"));
    }
    QList<QStringList> rows;
    for (const YieldFigures& y : groups) {
        QStringList names = {nameOr(y.station)};
        if (withSlot) {
            names.append(y.slot);
        }
        rows.append(names + yieldCells(y));
    }
    // `header` still holds only the name columns here, because + builds a new list. Its size, 1 or
    // 2 with the slot, is thus the number of name columns.
    return htmlTable(id, header + yieldColumns, rows, header.size());
}

// `mood` is a second CSS class: "bad" gives class="figure bad", which the style sheet colours red,
// and "warn" an amber one. Empty leaves the plain style. It goes in unescaped like the id, so both
// must be fixed text.
QString keyFigure(const char* id, const QString& value, const QString& label,
                  const QString& mood = {}) {
    return QStringLiteral(
               "<div class=\"figure%1\"><div class=\"value\" id=\"%2\">%3</div>"
               "<div class=\"label\">%4</div></div>\n")
        .arg(mood.isEmpty() ? QString() : QLatin1Char(' ') + mood, QLatin1String(id), html(value),
             html(label));
}

// The chart is appended as finished markup. Passing it through html() would show its source as
// text, and only the heading and the title are escaped here.
QString chartSection(const char* id, const QString& heading, const ChartSeries& series) {
    return QStringLiteral("<h2>%1</h2>\n<p class=\"chart-title\">%2</p>\n")
               .arg(html(heading), html(series.title)) +
           svgChart(series, QLatin1String(id));
}

// No fonts, scripts or pictures from outside, and the page's policy refuses any that a record's
// text might smuggle in past the escaping. The charts are inline SVG, which loads nothing.
const char* const pageHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>%1</title>
<style>
body { font-family: "Liberation Sans", Arial, Helvetica, sans-serif; color: #1d2733; margin: 24px auto; padding: 0 12px; max-width: 940px; }
h1 { font-size: 22px; margin: 0 0 4px 0; }
h2 { font-size: 16px; margin: 24px 0 8px 0; border-bottom: 1px solid #c8d0d8; padding-bottom: 3px; }
p.period { color: #56606b; margin: 0 0 16px 0; }
.figures { display: flex; gap: 10px; flex-wrap: wrap; }
.figure { flex: 1; border: 1px solid #c8d0d8; border-radius: 4px; padding: 8px 10px; }
.figure .value { font-size: 22px; font-weight: bold; }
.figure .label { color: #56606b; font-size: 12px; }
.figure.bad .value { color: #b3261e; }
.figure.warn .value { color: #9a5b00; }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { padding: 4px 8px; text-align: right; border-bottom: 1px solid #e3e7eb; }
th { background: #eef1f4; }
.name { text-align: left; }
.cut { max-width: 18em; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
td.results { overflow-wrap: anywhere; }
p.note { color: #56606b; font-size: 12px; margin: 6px 0 0 0; }
p.chart-title { font-size: 13px; margin: 0 0 6px 0; }
p#results { overflow-wrap: anywhere; }
svg.chart { display: block; border: 1px solid #c8d0d8; box-sizing: border-box; width: 100%; height: auto; }
</style>
</head>
<body>
)";

}  // namespace

// With a device, its history comes first and then the usual summary of the same records, made by
// calling this function again without a device.
QString recordSummaryText(const QList<UpdateRecord>& records, const QDateTime& nowUtc,
                          const QString& device) {
    if (!device.isEmpty()) {
        QString history = historyTable(device, records, nowUtc);
        // The history heading already says that there are no updates; going on would print "No
        // updates recorded." as well.
        if (records.isEmpty()) {
            return history;
        }
        return history + QLatin1Char('\n') + recordSummaryText(records, nowUtc);
    }
    if (records.isEmpty()) {
        return QStringLiteral("No updates recorded.\n");
    }
    const RecordFigures f = recordFigures(records, nowUtc);
    QString text = QStringLiteral("%1, %2\n").arg(updatesText(f.all.updates), periodText(f));
    text += QStringLiteral("OK %1, failed %2, failure rate %3\n")
                .arg(f.all.ok)
                .arg(f.all.failed)
                .arg(percentText(f.all.failureRate));
    // Explains why OK and failed do not add up to the updates. With 40 updates, of which 36 OK, 2
    // failed and 2 interrupted, the rate is 2 of 38 ended ones, 5.3 %.
    if (f.all.interrupted > 0 || f.all.running > 0) {
        text += QStringLiteral(
                    "Interrupted %1, running %2: no end recorded, so neither in the rate nor in "
                    "the times\n")
                    .arg(f.all.interrupted)
                    .arg(f.all.running);
    }
    text += QStringLiteral("Time of the OK updates: median %1, 95th percentile %2\n")
                .arg(secondsText(f.all.medianSeconds), secondsText(f.all.p95Seconds));
    text += QStringLiteral("Time against the line-rate limit: %1\n").arg(limitText(f));
    // This line does not pass through alignedLines, so the result texts are made visible here.
    text += QStringLiteral("Results: %1\n").arg(visibleText(resultsText(f.all.results)));
    text += firstPassText(f) + QLatin1Char('\n');
    if (const QString left = notJudgedText(f); !left.isEmpty()) {
        text += left + QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    text += groupTable(QStringLiteral("By firmware"), f.byFirmware, true, unendedShown(f));
    text += QLatin1Char('\n');
    text += groupTable(QStringLiteral("By station"), f.byStation, false, unendedShown(f));
    // These lists can be empty although there are records, for example by slot when no update has
    // a slot; the table would then be a header alone.
    if (!f.firstPassByStation.isEmpty()) {
        text += QLatin1Char('\n') +
                yieldTable(QStringLiteral("First pass by station"), f.firstPassByStation, false);
    }
    if (!f.firstPassBySlot.isEmpty()) {
        text += QLatin1Char('\n') +
                yieldTable(QStringLiteral("First pass by slot"), f.firstPassBySlot, true);
    }
    // The interrupted and running updates are listed one by one, as they appear in the tables
    // above only as counts.
    if (!f.interrupted.isEmpty()) {
        text += QLatin1Char('\n') +
                unendedTable(QStringLiteral("Interrupted: started, no end recorded within %1")
                                 .arg(longestUpdateText()),
                             f.interrupted);
    }
    if (!f.running.isEmpty()) {
        text += QLatin1Char('\n') +
                unendedTable(
                    QStringLiteral("Running: started within the last %1").arg(longestUpdateText()),
                    f.running);
    }
    return text;
}

// Unlike the text, an empty list gets no message: the summary then has zero counts and nulls, and
// "records" is an empty array, so the structure stays the same for a program reading it.
QJsonObject recordsJson(const QList<UpdateRecord>& records, const QDateTime& nowUtc,
                        const QString& device) {
    const RecordFigures f = recordFigures(records, nowUtc);
    QJsonArray rows;
    for (const UpdateRecord& r : records) {
        rows.append(rowJson(r, nowUtc, f));
    }
    QJsonObject json = {{QStringLiteral("summary"), summaryJson(f)},
                        {QStringLiteral("records"), rows}};
    // The "device" object is present only when a device was asked for. "asked" is the text given
    // and "identities" the devices actually found, so a query without a match shows as two empty
    // arrays beside the asked text.
    if (!device.isEmpty()) {
        QJsonArray history;
        for (const UpdateRecord& r : records) {
            QJsonObject entry = {
                {QStringLiteral("started"), r.started.toUTC().toString(Qt::ISODateWithMs)},
                {QStringLiteral("station"), r.station},
                {QStringLiteral("slot"), r.slot},
                {QStringLiteral("attempt"),
                 r.attempt ? QJsonValue(*r.attempt) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("port"), r.port},
                {QStringLiteral("firmware_file"), r.firmwareFile},
                {QStringLiteral("firmware_file_sha256"), r.firmwareFileSha256},
                {QStringLiteral("result"), r.result},
                {QStringLiteral("status"), statusName(recordStatus(r, nowUtc))}};
            // The history repeats a selection of the fields from "records" in the order of the
            // list, with the status taken at the same `nowUtc`.
            history.append(entry);
        }
        json.insert(QStringLiteral("device"),
                    QJsonObject{{QStringLiteral("asked"), device},
                                {QStringLiteral("identities"),
                                 QJsonArray::fromStringList(devicesOf(records))},
                                {QStringLiteral("history"), history}});
    }
    return json;
}

// Goes through rowJson, so the CSV and the JSON have the same values under the same names. Without
// records the result is the header row alone.
QByteArray recordsCsv(const QList<UpdateRecord>& records, const QDateTime& nowUtc) {
    const RecordFigures f = recordFigures(records, nowUtc);
    // The column names are also the keys looked up in each row's JSON. A name that rowJson does
    // not write gives an empty column rather than an error.
    const QStringList columns = recordFieldNames()
                                << QStringLiteral("status") << QStringLiteral("first_pass");
    QByteArray csv;
    const auto appendRow = [&csv](const QStringList& fields) {
        // Joins without quoting anything, so the fields must be finished cells from csvCell or
        // csvFieldOf. Rows end in CRLF, the last one too.
        csv += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    };
    QStringList header;
    for (const QString& column : columns) {
        header.append(csvCell(column));
    }
    appendRow(header);
    for (const UpdateRecord& r : records) {
        const QJsonObject object = rowJson(r, nowUtc, f);
        QStringList fields;
        for (const QString& column : columns) {
            // "first_pass" becomes "yes" or "no" for an update that judged its device and stays
            // empty for the others.
            fields.append(csvFieldOf(object.value(column)));
        }
        appendRow(fields);
    }
    return csv;
}

// Builds the whole page in memory and writes it at the end. An empty list still gives a complete
// page with zeros and dashes. On failure it returns false and writes the reason to `*error`, which
// must therefore point to a string; on success `*error` is left alone.
bool writeRecordsReport(const QString& file, const QList<UpdateRecord>& records,
                        const QDateTime& nowUtc, QString* error, const QString& device) {
    const RecordFigures f = recordFigures(records, nowUtc);
    const QString title = device.isEmpty() ? QStringLiteral("Firmware updates")
                                           : QStringLiteral("Firmware updates of a device");
    // arg scans the whole head, style sheet included. The "100%" there is followed by a semicolon
    // and is no marker, but a percent sign directly before a digit in the CSS would be taken for
    // one.
    QString page = QString::fromUtf8(pageHead).arg(html(title));
    page += QStringLiteral("<h1>%1</h1>\n").arg(html(title));
    page += QStringLiteral("<p class=\"period\">%1</p>\n")
                .arg(html(records.isEmpty() ? QStringLiteral("No updates recorded.")
                                            : QStringLiteral("%1, %2. Report made %3.")
                                                  .arg(updatesText(f.all.updates), periodText(f),
                                                       utcMinuteText(nowUtc))));
    page += QStringLiteral("<div class=\"figures\">\n");
    page += keyFigure("updates", QString::number(f.all.updates), QStringLiteral("updates"));
    page += keyFigure("ok", QString::number(f.all.ok), QStringLiteral("OK"));
    // Red only when something failed, so that a 0 does not look like an alarm. The interrupted
    // figure works the same way in amber.
    page += keyFigure("failed", QString::number(f.all.failed), QStringLiteral("failed"),
                      f.all.failed > 0 ? QStringLiteral("bad") : QString());
    page +=
        keyFigure("interrupted", QString::number(f.all.interrupted), QStringLiteral("interrupted"),
                  f.all.interrupted > 0 ? QStringLiteral("warn") : QString());
    // Running updates get a box only while there are any, whereas the interrupted box is shown
    // even at 0.
    if (f.all.running > 0) {
        page += keyFigure("running", QString::number(f.all.running), QStringLiteral("running"));
    }
    page +=
        keyFigure("failure-rate", percentText(f.all.failureRate), QStringLiteral("failure rate"));
    page += keyFigure("median", secondsText(f.all.medianSeconds), QStringLiteral("median time"));
    page += keyFigure("p95", secondsText(f.all.p95Seconds), QStringLiteral("95th percentile"));
    page +=
        keyFigure("first-pass", percentText(f.firstPass.yield), QStringLiteral("first-pass yield"));
    page += keyFigure("retries", QString::number(f.firstPass.retries), QStringLiteral("retries"));
    // The times sign is added only to a real value, as in "1.16 ×"; an unset median stays a bare
    // "-".
    page += keyFigure("limit",
                      f.medianOfLimit ? ratioText(f.medianOfLimit) + QStringLiteral(" \u00d7")
                                      : ratioText(f.medianOfLimit),
                      QStringLiteral("time \u00f7 limit, median"));
    page += QStringLiteral(
                "</div>\n<p class=\"note\">The failure rate counts the ended updates, the times "
                "the OK ones. An update started and with no end recorded within %1 is "
                "interrupted: the run ended without completing it; it is neither OK nor failed. "
                "The line-rate limit is the least time an update can take: its bytes at the line "
                "rates plus the protocol's fixed waits.</p>\n")
                .arg(longestUpdateText());
    if (!device.isEmpty()) {
        QList<QStringList> rows;
        for (const UpdateRecord& r : records) {
            rows.append(historyCells(r, nowUtc));
        }
        page += QStringLiteral("<h2>History</h2>\n<p class=\"note\">%1</p>\n")
                    .arg(html(historyHeading(device, records)));
        // Without records the heading above already says so, and a table would have only its
        // header.
        if (!rows.isEmpty()) {
            page += htmlTable("history", historyColumns, rows, historyColumns.size());
        }
    }
    // The charts take the records themselves rather than the figures, as the points over time are
    // not in RecordFigures.
    page += chartSection("chart-failures", QStringLiteral("Failures over time"),
                         failuresOverTime(records));
    page += chartSection("chart-limit", QStringLiteral("Time against the line-rate limit"),
                         timeAgainstLimit(records));
    page +=
        QStringLiteral("<h2>Results</h2>\n<p id=\"results\">%1</p>\n")
            .arg(html(f.all.results.isEmpty() ? QStringLiteral("-") : resultsText(f.all.results)));
    page += QStringLiteral("<h2>By firmware</h2>\n") +
            htmlGroupTable("by-firmware", QStringLiteral("firmware"), f.byFirmware, true,
                           unendedShown(f));
    page += QStringLiteral("<h2>By station</h2>\n") +
            htmlGroupTable("by-station", QStringLiteral("station"), f.byStation, false,
                           unendedShown(f));
    page += QStringLiteral("<h2>First pass</h2>\n<p id=\"first-pass-text\">%1</p>\n")
                .arg(html(firstPassText(f)));
    if (const QString left = notJudgedText(f); !left.isEmpty()) {
        // The full stop is added here because the terminal prints the same text without one.
        page += QStringLiteral("<p class=\"note\">%1.</p>\n").arg(html(left));
    }
    page += QStringLiteral(
        "<p class=\"note\">A device is the USB bridge inside it: vendor, product and serial. "
        "Its first attempt is judged by its first update that ended: one the operator stopped, "
        "or whose end was never recorded, is not the device's failure. Retries are the updates "
        "after a device's first attempt.</p>\n");
    if (!f.firstPassByStation.isEmpty()) {
        page += htmlYieldTable("first-pass-by-station", f.firstPassByStation, false);
    }
    if (!f.firstPassBySlot.isEmpty()) {
        page += htmlYieldTable("first-pass-by-slot", f.firstPassBySlot, true);
    }
    // Both calls add nothing when their list is empty, so a selection in which each update has
    // ended shows neither section.
    page += htmlUnendedSection(
        "interrupted", QStringLiteral("Interrupted updates"),
        QStringLiteral("Started, and no end recorded within %1.").arg(longestUpdateText()),
        f.interrupted);
    page += htmlUnendedSection("running", QStringLiteral("Running updates"),
                               QStringLiteral("Started within the last %1; their end may still "
                                              "come.")
                                   .arg(longestUpdateText()),
                               f.running);
    page += QStringLiteral("</body>\n</html>\n");

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so an earlier
    // report under this name stays whole if anything fails.
    QSaveFile out(file);
    // The steps run in this order and stop at the first that fails, so errorString() describes
    // that one. If the write fails, commit() is not reached and the destructor discards the
    // temporary file.
    if (!out.open(QIODevice::WriteOnly) || out.write(page.toUtf8()) < 0 || !out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}
