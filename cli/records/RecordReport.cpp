#include "RecordReport.h"

#include "RecordCharts.h"
#include "RecordFigures.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace {

QString updatesText(int count) {
    return count == 1 ? QStringLiteral("1 update") : QStringLiteral("%1 updates").arg(count);
}

QString resultsText(const QList<ResultCount>& results) {
    QStringList parts;
    for (const ResultCount& r : results) {
        // One call for both: a result text may itself hold "%1".
        parts.append(QStringLiteral("%1 %2").arg(
            r.result.isEmpty() ? QStringLiteral("(none)") : r.result, QString::number(r.count)));
    }
    return parts.join(QStringLiteral(", "));
}

// The columns a group's row shows after its name, in the text and the HTML alike.
const QStringList groupColumns = {QStringLiteral("updates"), QStringLiteral("OK"),
                                  QStringLiteral("failed"),  QStringLiteral("failure rate"),
                                  QStringLiteral("median"),  QStringLiteral("95th percentile")};

QStringList groupCells(const GroupFigures& g) {
    return {QString::number(g.updates), QString::number(g.ok),        QString::number(g.failed),
            percentText(g.failureRate), secondsText(g.medianSeconds), secondsText(g.p95Seconds)};
}

QString groupName(const GroupFigures& g, bool firmware) {
    if (firmware) {
        return firmwareLabel(g);
    }
    return g.name.isEmpty() ? QStringLiteral("(no name)") : g.name;
}

QString periodText(const RecordFigures& f) {
    if (!f.firstStarted.isValid()) {
        return {};
    }
    return QStringLiteral("%1 to %2")
        .arg(utcMinuteText(f.firstStarted), utcMinuteText(f.lastStarted));
}

QString limitText(const RecordFigures& f) {
    if (!f.medianOfLimit) {
        return QStringLiteral("no OK update with a limit");
    }
    return QStringLiteral("median %1, slowest %2 times the limit")
        .arg(ratioText(f.medianOfLimit), ratioText(f.slowestOfLimit));
}

// A table of groups for the terminal: the name left-aligned, the figures right-aligned, the
// results on a line of their own below each row.
QString groupTable(const QString& heading, const QList<GroupFigures>& groups, bool firmware) {
    QList<QStringList> rows = {QStringList{heading} + groupColumns};
    for (const GroupFigures& g : groups) {
        rows.append(QStringList{QStringLiteral("  ") + groupName(g, firmware)} + groupCells(g));
    }
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    QString text;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QString line = rows[r][0].leftJustified(widths[0]);
        for (qsizetype c = 1; c < rows[r].size(); ++c) {
            line += QStringLiteral("  ") + rows[r][c].rightJustified(widths[c]);
        }
        text += line + QLatin1Char('\n');
        if (r > 0) {
            text += QStringLiteral("    ") + resultsText(groups[r - 1].results) + QLatin1Char('\n');
        }
    }
    return text;
}

QJsonValue optionalNumber(std::optional<double> value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject groupJson(const GroupFigures& g) {
    QJsonObject results;
    for (const ResultCount& r : g.results) {
        results.insert(r.result, r.count);
    }
    return {{QStringLiteral("updates"), g.updates},
            {QStringLiteral("ok"), g.ok},
            {QStringLiteral("failed"), g.failed},
            {QStringLiteral("failure_rate"), optionalNumber(g.failureRate)},
            {QStringLiteral("median_seconds"), optionalNumber(g.medianSeconds)},
            {QStringLiteral("p95_seconds"), optionalNumber(g.p95Seconds)},
            {QStringLiteral("results"), results}};
}

QJsonObject summaryJson(const RecordFigures& f) {
    QJsonObject summary = groupJson(f.all);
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
    return summary;
}

QByteArray csvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') ||
        bytes.contains('\n')) {
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

QString csvText(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        // Fixed notation, as few digits as read back the same number: no exponent for a
        // spreadsheet to misread.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    }
    return {};
}

QString html(const QString& text) {
    return text.toHtmlEscaped();
}

QString pngDataUri(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString htmlGroupTable(const QString& heading, const QList<GroupFigures>& groups, bool firmware) {
    QString table = QStringLiteral("<table>\n<tr><th class=\"name\">%1</th>").arg(html(heading));
    for (const QString& column : groupColumns) {
        table += QStringLiteral("<th>%1</th>").arg(html(column));
    }
    table += QStringLiteral("<th class=\"name\">results</th></tr>\n");
    for (const GroupFigures& g : groups) {
        table += QStringLiteral("<tr><td class=\"name\">%1</td>").arg(html(groupName(g, firmware)));
        for (const QString& cell : groupCells(g)) {
            table += QStringLiteral("<td>%1</td>").arg(html(cell));
        }
        table +=
            QStringLiteral("<td class=\"name\">%1</td></tr>\n").arg(html(resultsText(g.results)));
    }
    return table + QStringLiteral("</table>\n");
}

QString keyFigure(const char* id, const QString& value, const QString& label, bool bad = false) {
    return QStringLiteral(
               "<div class=\"figure%1\"><div class=\"value\" id=\"%2\">%3</div>"
               "<div class=\"label\">%4</div></div>\n")
        .arg(bad ? QStringLiteral(" bad") : QString(), QLatin1String(id), html(value), html(label));
}

QString chartSection(const char* id, const QString& heading, const ChartSeries& series) {
    return QStringLiteral(
               "<h2>%1</h2>\n<img id=\"%2\" width=\"%3\" height=\"%4\" alt=\"%5\" "
               "src=\"%6\">\n")
        .arg(html(heading), QLatin1String(id), QString::number(chartWidth),
             QString::number(chartHeight), html(series.title), pngDataUri(renderChart(series)));
}

// No fonts, scripts or pictures from outside, and the page's policy refuses any that a record's
// text might smuggle in past the escaping.
const char* const pageHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<title>%1</title>
<style>
body { font-family: "Liberation Sans", Arial, Helvetica, sans-serif; color: #1d2733; margin: 24px auto; max-width: 940px; }
h1 { font-size: 22px; margin: 0 0 4px 0; }
h2 { font-size: 16px; margin: 24px 0 8px 0; border-bottom: 1px solid #c8d0d8; padding-bottom: 3px; }
p.period { color: #56606b; margin: 0 0 16px 0; }
.figures { display: flex; gap: 10px; flex-wrap: wrap; }
.figure { flex: 1; border: 1px solid #c8d0d8; border-radius: 4px; padding: 8px 10px; }
.figure .value { font-size: 22px; font-weight: bold; }
.figure .label { color: #56606b; font-size: 12px; }
.figure.bad .value { color: #b3261e; }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { padding: 4px 8px; text-align: right; border-bottom: 1px solid #e3e7eb; }
th { background: #eef1f4; }
.name { text-align: left; }
td.name:first-child { white-space: nowrap; }
p.note { color: #56606b; font-size: 12px; margin: 6px 0 0 0; }
img { display: block; border: 1px solid #c8d0d8; max-width: 100%; height: auto; }
</style>
</head>
<body>
)";

}  // namespace

QString recordSummaryText(const QList<UpdateRecord>& records) {
    if (records.isEmpty()) {
        return QStringLiteral("No updates recorded.\n");
    }
    const RecordFigures f = recordFigures(records);
    QString text = QStringLiteral("%1, %2\n").arg(updatesText(f.all.updates), periodText(f));
    text += QStringLiteral("OK %1, failed %2, failure rate %3\n")
                .arg(f.all.ok)
                .arg(f.all.failed)
                .arg(percentText(f.all.failureRate));
    text += QStringLiteral("Time of the OK updates: median %1, 95th percentile %2\n")
                .arg(secondsText(f.all.medianSeconds), secondsText(f.all.p95Seconds));
    text += QStringLiteral("Time against the line-rate limit: %1\n").arg(limitText(f));
    text += QStringLiteral("Results: %1\n\n").arg(resultsText(f.all.results));
    text += groupTable(QStringLiteral("By firmware"), f.byFirmware, true);
    text += QLatin1Char('\n');
    text += groupTable(QStringLiteral("By station"), f.byStation, false);
    return text;
}

QJsonObject recordsJson(const QList<UpdateRecord>& records) {
    QJsonArray rows;
    for (const UpdateRecord& r : records) {
        rows.append(recordToJson(r));
    }
    return {{QStringLiteral("summary"), summaryJson(recordFigures(records))},
            {QStringLiteral("records"), rows}};
}

QByteArray recordsCsv(const QList<UpdateRecord>& records) {
    const QStringList columns = recordFieldNames();
    QByteArray csv;
    const auto appendRow = [&csv](const QStringList& cells) {
        QList<QByteArray> fields;
        for (const QString& cell : cells) {
            fields.append(csvField(cell));
        }
        csv += fields.join(',') + "\r\n";
    };
    appendRow(columns);
    for (const UpdateRecord& r : records) {
        const QJsonObject object = recordToJson(r);
        QStringList cells;
        for (const QString& column : columns) {
            cells.append(csvText(object.value(column)));
        }
        appendRow(cells);
    }
    return csv;
}

bool writeRecordsReport(const QString& file, const QList<UpdateRecord>& records, QString* error) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        *error = QStringLiteral("the charts need a QApplication");
        return false;
    }
    const RecordFigures f = recordFigures(records);
    const QString title = QStringLiteral("Firmware updates");
    QString page = QString::fromUtf8(pageHead).arg(html(title));
    page += QStringLiteral("<h1>%1</h1>\n").arg(html(title));
    page += QStringLiteral("<p class=\"period\">%1</p>\n")
                .arg(html(records.isEmpty()
                              ? QStringLiteral("No updates recorded.")
                              : QStringLiteral("%1, %2. Report made %3.")
                                    .arg(updatesText(f.all.updates), periodText(f),
                                         utcMinuteText(QDateTime::currentDateTimeUtc()))));
    page += QStringLiteral("<div class=\"figures\">\n");
    page += keyFigure("updates", QString::number(f.all.updates), QStringLiteral("updates"));
    page += keyFigure("ok", QString::number(f.all.ok), QStringLiteral("OK"));
    page += keyFigure("failed", QString::number(f.all.failed), QStringLiteral("failed"),
                      f.all.failed > 0);
    page +=
        keyFigure("failure-rate", percentText(f.all.failureRate), QStringLiteral("failure rate"));
    page += keyFigure("median", secondsText(f.all.medianSeconds), QStringLiteral("median time"));
    page += keyFigure("p95", secondsText(f.all.p95Seconds), QStringLiteral("95th percentile"));
    page += keyFigure("limit",
                      f.medianOfLimit ? ratioText(f.medianOfLimit) + QStringLiteral(" \u00d7")
                                      : ratioText(f.medianOfLimit),
                      QStringLiteral("time \u00f7 limit, median"));
    page += QStringLiteral(
        "</div>\n<p class=\"note\">Times are those of the OK updates. The "
        "line-rate limit is the least time an update can take: its bytes "
        "at the line rates plus the protocol's fixed waits.</p>\n");
    page += chartSection("chart-failures", QStringLiteral("Failures over time"),
                         failuresOverTime(records));
    page += chartSection("chart-limit", QStringLiteral("Time against the line-rate limit"),
                         timeAgainstLimit(records));
    page += QStringLiteral("<h2>Results</h2>\n<p id=\"results\">%1</p>\n")
                .arg(html(records.isEmpty() ? QStringLiteral("-") : resultsText(f.all.results)));
    page += QStringLiteral("<h2>By firmware</h2>\n") +
            htmlGroupTable(QStringLiteral("firmware"), f.byFirmware, true);
    page += QStringLiteral("<h2>By station</h2>\n") +
            htmlGroupTable(QStringLiteral("station"), f.byStation, false);
    page += QStringLiteral("</body>\n</html>\n");

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(page.toUtf8()) < 0 || !out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}
