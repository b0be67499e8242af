// The HTML report as a real browser renders it: headless Chromium opens the written page with a
// small check script added, and the test reads back what the browser laid out. With
// KIT_REPORT_PICTURES naming a folder, each page is also kept there as a screenshot.

#include "RecordCharts.h"
#include "RecordReport.h"
#include "RecordSamples.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Headless Chromium loads a local page in a few seconds; a hung one is ended after this.
constexpr int browserBoundMs = 90'000;
// A common laptop window; the page is narrower than it and must not grow wider.
const QString windowSize = QStringLiteral("--window-size=1024,768");

const QString policyWithoutScripts = QStringLiteral("default-src 'none';");

// When the report is made: after every sample record, so that one started and never ended is
// interrupted.
const QDateTime reportTime(QDate(2027, 1, 10), QTime(12, 0), Qt::UTC);

// Run after the page has loaded: what the browser made of the page, as JSON in an element of its
// own, which --dump-dom then prints. Boxes are the laid-out glyphs of each text, in the window's
// pixels.
const char* const checkScript = R"(<script>
window.addEventListener('load', () => {
  const out = document.createElement('pre');
  out.id = 'check';
  try {
    out.textContent = JSON.stringify(check());
  } catch (e) {
    out.textContent = JSON.stringify({ scriptError: String(e) });
  }
  document.body.appendChild(out);
});
function check() {
  const text = id => { const e = document.getElementById(id); return e ? e.textContent : null; };
  const box = e => { const r = e.getBoundingClientRect();
                     return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
  const touch = (a, b) => a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b;
  const charts = [...document.querySelectorAll('svg.chart')].map(svg => {
    const frame = box(svg);
    // A label of two lines is two boxes: the lines' union would claim room neither line takes.
    const texts = [...svg.querySelectorAll('text')]
                    .flatMap(t => t.querySelector('tspan') ? [...t.querySelectorAll('tspan')] : [t])
                    .map(t => ({ text: t.textContent, ...box(t) }));
    const touching = [];
    texts.forEach((a, i) => texts.slice(i + 1).forEach(b => {
      if (touch(a, b)) touching.push(a.text + ' | ' + b.text);
    }));
    const marks = [...svg.querySelectorAll('circle.mark')].map(box);
    return {
      id: svg.id,
      width: frame.r - frame.l,
      texts: texts.length,
      touching,
      outside: texts.filter(t => t.l < frame.l || t.r > frame.r || t.t < frame.t || t.b > frame.b)
                    .map(t => t.text),
      marks: marks.length,
      smallestMark: Math.min(...marks.map(m => Math.min(m.r - m.l, m.b - m.t))),
      lines: svg.querySelectorAll('polyline.series').length,
      markers: svg.querySelectorAll('line.marker').length,
      xLabels: [...svg.querySelectorAll('.x-ticks text')].map(t => t.firstChild.textContent),
    };
  });
  const cuts = [...document.querySelectorAll('.cut')];
  return {
    charts,
    images: document.images.length,
    figures: { updates: text('updates'), ok: text('ok'), failed: text('failed'),
               interrupted: text('interrupted'), failureRate: text('failure-rate'),
               median: text('median'), p95: text('p95') },
    stations: [...document.getElementById('by-station').rows]
                .map(r => [...r.cells].map(c => c.textContent).join('\t')).join('\n'),
    pageWidth: document.documentElement.scrollWidth,
    windowWidth: document.documentElement.clientWidth,
    tablesRight: Math.max(...[...document.querySelectorAll('table')].map(t => box(t).r)),
    bodyRight: box(document.body).r,
    cutNames: cuts.filter(e => e.scrollWidth > e.clientWidth).length,
    titlesUnlikeText: cuts.filter(e => e.title !== e.textContent).length,
    loaded: performance.getEntriesByType('resource').map(e => e.name),
    elementsFromOutside: document.querySelectorAll('script[src], link, iframe, object, img').length,
  };
}
</script>
)";

class RecordsReportInBrowser : public testing::Test {
protected:
    void SetUp() override {
        Chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (Chromium.isEmpty()) {
            GTEST_SKIP() << "chromium cannot start: it is not installed (Debian package chromium)";
        }
    }

    // Chromium with the given arguments after the common ones; its standard output, or an
    // empty text with a failure added.
    QString runBrowser(const QStringList& arguments) {
        QProcess browser;
        browser.setProgram(Chromium);
        browser.setArguments(
            QStringList{
                QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
                QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                QStringLiteral("--no-first-run"), QStringLiteral("--hide-scrollbars"), windowSize,
                QStringLiteral("--user-data-dir=") + QString::fromStdString(Dir.file("profile"))} +
            arguments);
        browser.start();
        if (!browser.waitForStarted(browserBoundMs)) {
            ADD_FAILURE() << "chromium cannot start: " << qPrintable(browser.errorString());
            return {};
        }
        if (!browser.waitForFinished(browserBoundMs)) {
            browser.kill();
            browser.waitForFinished(browserBoundMs);
            ADD_FAILURE() << "chromium did not end within " << browserBoundMs / 1000 << " s";
            return {};
        }
        const QString messages = QString::fromUtf8(browser.readAllStandardError());
        if (browser.exitCode() != 0) {
            ADD_FAILURE() << "chromium ended with " << browser.exitCode() << ": "
                          << qPrintable(messages);
            return {};
        }
        return QString::fromUtf8(browser.readAllStandardOutput());
    }

    // The report of `records` written, opened in the browser with the check script, and what
    // the script found. Empty with a failure added when that goes wrong. `name` names the
    // screenshot kept in KIT_REPORT_PICTURES.
    QJsonObject render(const QList<UpdateRecord>& records, const QString& name) {
        const QString page = QString::fromStdString(Dir.file("report.html"));
        QString error;
        if (!writeRecordsReport(page, records, reportTime, &error)) {
            ADD_FAILURE() << qPrintable(error);
            return {};
        }
        if (const QString pictures = qEnvironmentVariable("KIT_REPORT_PICTURES");
            !pictures.isEmpty()) {
            QDir().mkpath(pictures);
            runBrowser({QStringLiteral("--screenshot=") +
                            QDir(pictures).absoluteFilePath(name + QStringLiteral(".png")),
                        QStringLiteral("--window-size=1000,2000"),
                        QUrl::fromLocalFile(page).toString()});
        }

        QFile file(page);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "the report cannot be read back";
            return {};
        }
        Html = QString::fromUtf8(file.readAll());
        file.close();
        // The page's policy forbids scripts; the check's own script is let in on the copy the
        // browser opens.
        QString html = Html;
        if (!html.contains(policyWithoutScripts) || !html.contains(QStringLiteral("</body>"))) {
            ADD_FAILURE() << "no policy or no body end in the page";
            return {};
        }
        html.replace(policyWithoutScripts,
                     policyWithoutScripts + QStringLiteral(" script-src 'unsafe-inline';"));
        html.replace(QStringLiteral("</body>"),
                     QString::fromUtf8(checkScript) + QStringLiteral("</body>"));
        const QString checked = QString::fromStdString(Dir.file("checked.html"));
        QFile out(checked);
        if (!out.open(QIODevice::WriteOnly) || out.write(html.toUtf8()) < 0) {
            ADD_FAILURE() << "the checked copy cannot be written";
            return {};
        }
        out.close();

        const QString dom =
            runBrowser({QStringLiteral("--dump-dom"), QUrl::fromLocalFile(checked).toString()});
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("<pre id=\"check\">(.*?)</pre>")).match(dom);
        if (!match.hasMatch()) {
            ADD_FAILURE() << "the check script left no result:\n" << qPrintable(dom.left(2000));
            return {};
        }
        // The result is element text: the browser escaped &, < and > in it.
        QString json = match.captured(1);
        json.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QJsonObject report = QJsonDocument::fromJson(json.toUtf8()).object();
        EXPECT_FALSE(report.isEmpty()) << qPrintable(json);
        if (report.contains(QStringLiteral("scriptError"))) {
            ADD_FAILURE() << "the check script failed: " << qPrintable(json);
            return {};
        }
        return report;
    }

    TempDir Dir;
    QString Chromium;
    QString Html;  // the page as written
};

std::string jsonText(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject chart(const QJsonObject& report, const char* id) {
    for (const QJsonValue& c : report.value(QStringLiteral("charts")).toArray()) {
        if (c.toObject().value(QStringLiteral("id")).toString() == QLatin1String(id)) {
            return c.toObject();
        }
    }
    ADD_FAILURE() << "no chart " << id;
    return {};
}

TEST_F(RecordsReportInBrowser, ChartsAndFiguresShow) {
    QList<UpdateRecord> records = lineRecords(400);
    // A station's name is text, never markup.
    for (int i = 0; i < records.size(); i += 3) {
        records[i].station = QStringLiteral("<b>Bay 2</b> & \"north\"");
    }
    const QJsonObject report = render(records, QStringLiteral("report-400"));
    ASSERT_FALSE(report.isEmpty());
    EXPECT_FALSE(Html.contains(QStringLiteral("<b>Bay"))) << "station name not escaped";

    ASSERT_EQ(report.value(QStringLiteral("charts")).toArray().size(), 2);
    const std::pair<const char*, ChartSeries> charts[] = {
        {"chart-failures", failuresOverTime(records)}, {"chart-limit", timeAgainstLimit(records)}};
    for (const auto& [id, series] : charts) {
        const QJsonObject c = chart(report, id);
        // The series with a mark on each point, the dashed level across.
        EXPECT_EQ(c.value(QStringLiteral("marks")).toInt(), series.points.size()) << id;
        EXPECT_GE(series.points.size(), 20) << id;
        EXPECT_GE(c.value(QStringLiteral("lines")).toInt(), 1) << id;
        EXPECT_EQ(c.value(QStringLiteral("markers")).toInt(), 1) << id;
        EXPECT_GT(c.value(QStringLiteral("width")).toDouble(), 800) << id;
    }
    EXPECT_EQ(report.value(QStringLiteral("loaded")).toArray(), QJsonArray())
        << "the page loaded something from outside";
    EXPECT_EQ(report.value(QStringLiteral("elementsFromOutside")).toInt(-1), 0);

    // lineRecords(400): 16 failed, OK times 16.0 .. 18.0 s with the median at 17.0 s.
    EXPECT_EQ(report.value(QStringLiteral("figures")).toObject(),
              (QJsonObject{{QStringLiteral("updates"), QStringLiteral("400")},
                           {QStringLiteral("ok"), QStringLiteral("384")},
                           {QStringLiteral("failed"), QStringLiteral("16")},
                           {QStringLiteral("interrupted"), QStringLiteral("0")},
                           {QStringLiteral("failureRate"), QStringLiteral("4.0 %")},
                           {QStringLiteral("median"), QStringLiteral("17.0 s")},
                           {QStringLiteral("p95"), QStringLiteral("18.0 s")}}));
    const QString stations = report.value(QStringLiteral("stations")).toString();
    EXPECT_TRUE(stations.contains(QStringLiteral("<b>Bay 2</b> & \"north\"\t134\t")))
        << qPrintable(stations);
    EXPECT_TRUE(stations.contains(QStringLiteral("line-1\t266\t"))) << qPrintable(stations);
}

struct LayoutCase {
    const char* name;
    int count;
    bool hostileNames;  // long names, and control characters in them
    int interrupted;
};

class RecordReportLayout : public RecordsReportInBrowser,
                           public testing::WithParamInterface<LayoutCase> {};

// Whatever the records, the page stays as wide as the window, no chart label touches another
// or leaves its chart, and every update shows.
TEST_P(RecordReportLayout, NothingTouchesOrOverflows) {
    const LayoutCase& c = GetParam();
    QList<UpdateRecord> records = lineRecords(c.count);
    // Two days without updates after the first thousand: a gap on the time axis.
    for (int i = 1000; i < records.size(); ++i) {
        records[i].started = records[i].started.addDays(2);
    }
    if (c.hostileNames) {
        for (int i = 0; i < records.size(); i += 7) {
            records[i].station =
                QStringLiteral("assembly-hall-north-") + QString(120, QLatin1Char('x'));
            records[i].operatorName = QStringLiteral("night\x1b]0;owned\x07shift");
            records[i].firmwareFile = QStringLiteral("device-firmware-release-candidate-") +
                                      QString(90, 'z') + QStringLiteral(".hex");
        }
        for (int i = 7; i < records.size(); i += 14) {
            records[i].result = QStringLiteral("no result (") + QString(150, 'r') + u')';
        }
    }
    for (int i = 0; i < c.interrupted; ++i) {
        UpdateRecord r = startedRecord(QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC));
        if (c.hostileNames) {
            r.port = QStringLiteral("COM3\x1b[2K") + QString(100, 'p');
            r.usbSerial = QString(80, QLatin1Char('s'));
        }
        records.append(r);
    }
    const QJsonObject report = render(records, QStringLiteral("report-%1").arg(c.name));
    ASSERT_FALSE(report.isEmpty());

    EXPECT_LE(report.value(QStringLiteral("pageWidth")).toInt(),
              report.value(QStringLiteral("windowWidth")).toInt());
    EXPECT_LE(report.value(QStringLiteral("tablesRight")).toDouble(),
              report.value(QStringLiteral("bodyRight")).toDouble() + 0.5);
    EXPECT_EQ(report.value(QStringLiteral("images")).toInt(-1), 0);
    if (c.hostileNames) {
        EXPECT_GT(report.value(QStringLiteral("cutNames")).toInt(), 0) << "no long name cut";
    }
    EXPECT_EQ(report.value(QStringLiteral("titlesUnlikeText")).toInt(-1), 0);
    EXPECT_FALSE(Html.contains(QChar(0x1b)));
    EXPECT_EQ(report.value(QStringLiteral("figures"))
                  .toObject()
                  .value(QStringLiteral("interrupted"))
                  .toString(),
              QString::number(c.interrupted));

    const std::pair<const char*, ChartSeries> charts[] = {
        {"chart-failures", failuresOverTime(records)}, {"chart-limit", timeAgainstLimit(records)}};
    for (const auto& [id, series] : charts) {
        const QJsonObject ch = chart(report, id);
        EXPECT_EQ(ch.value(QStringLiteral("touching")).toArray(), QJsonArray())
            << id << ": " << jsonText(ch.value(QStringLiteral("touching")).toArray());
        EXPECT_EQ(ch.value(QStringLiteral("outside")).toArray(), QJsonArray())
            << id << ": " << jsonText(ch.value(QStringLiteral("outside")).toArray());
        EXPECT_EQ(ch.value(QStringLiteral("marks")).toInt(), series.points.size()) << id;
        EXPECT_EQ(series.points.isEmpty(), c.count == 0) << id;
        if (!series.points.isEmpty()) {
            EXPECT_GE(ch.value(QStringLiteral("smallestMark")).toDouble(), 6) << id;
            EXPECT_GE(ch.value(QStringLiteral("xLabels")).toArray().size(), 1) << id;
        }
    }
    // Updates are counted in whole numbers.
    for (const QJsonValue& label :
         chart(report, "chart-limit").value(QStringLiteral("xLabels")).toArray()) {
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(label.toString()).hasMatch())
            << qPrintable(label.toString());
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordReportLayout,
                         testing::Values(LayoutCase{"none", 0, false, 0},
                                         LayoutCase{"one", 1, true, 1},
                                         LayoutCase{"25", 25, false, 1},
                                         LayoutCase{"1500", 1500, true, 3}),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string("Records") + info.param.name;
                         });

}  // namespace
