// The HTML report as a real browser renders it: headless Chromium opens the written page with a
// small check script added, and the test reads the rendered document back.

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

const QString policyWithoutScripts = QStringLiteral("default-src 'none';");

// Run after the page has loaded (pictures decoded): what the browser made of the page, as JSON
// in an element of its own, which --dump-dom then prints.
const char* const checkScript = R"(<script>
window.addEventListener('load', () => {
  const text = id => { const e = document.getElementById(id); return e ? e.textContent : null; };
  // A truncated picture still tells its size; its pixels show whether it was drawn.
  const pixels = image => {
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let red = 0, blue = 0;
    for (let i = 0; i < data.length; i += 4) {
      red += data[i] > 200 && data[i + 1] < 80 && data[i + 2] < 80;
      blue += data[i + 2] > 200 && data[i] < 80 && data[i + 1] < 80;
    }
    return { red, blue };
  };
  const report = {
    pictures: [...document.images].map(i => ({ id: i.id, width: i.naturalWidth,
                                               height: i.naturalHeight,
                                               source: i.src.slice(0, 22), ...pixels(i) })),
    figures: { updates: text('updates'), ok: text('ok'), failed: text('failed'),
               failureRate: text('failure-rate'), median: text('median'), p95: text('p95') },
    stations: [...document.querySelectorAll('table')].pop().innerText,
    loaded: performance.getEntriesByType('resource').map(e => e.name),
    elementsFromOutside: document.querySelectorAll('script[src], link, iframe, object').length,
  };
  const out = document.createElement('pre');
  out.id = 'check';
  out.textContent = JSON.stringify(report);
  document.body.appendChild(out);
});
</script>
)";

TEST(RecordsReportInBrowser, PicturesLoadAndFiguresShow) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        GTEST_SKIP() << "chromium cannot start: it is not installed (Debian package chromium)";
    }
    TempDir dir;
    const QString page = QString::fromStdString(dir.file("report.html"));

    QList<UpdateRecord> records = lineRecords(400);
    // A station's name is text, never markup.
    for (int i = 0; i < records.size(); i += 3) {
        records[i].station = QStringLiteral("<b>Bay 2</b> & \"north\"");
    }
    QString error;
    ASSERT_TRUE(writeRecordsReport(page, records, &error)) << qPrintable(error);

    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString html = QString::fromUtf8(file.readAll());
    file.close();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>Bay"))) << "station name not escaped";
    // The page's policy forbids scripts; the check's own script is let in on the copy the
    // browser opens.
    ASSERT_TRUE(html.contains(policyWithoutScripts));
    html.replace(policyWithoutScripts,
                 policyWithoutScripts + QStringLiteral(" script-src 'unsafe-inline';"));
    ASSERT_TRUE(html.contains(QStringLiteral("</body>")));
    html.replace(QStringLiteral("</body>"),
                 QString::fromUtf8(checkScript) + QStringLiteral("</body>"));
    const QString checked = QString::fromStdString(dir.file("checked.html"));
    QFile out(checked);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(html.toUtf8());
    out.close();

    QProcess browser;
    browser.setProgram(chromium);
    browser.setArguments(
        {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
         QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
         QStringLiteral("--no-first-run"),
         QStringLiteral("--user-data-dir=") + QString::fromStdString(dir.file("profile")),
         QStringLiteral("--dump-dom"), QUrl::fromLocalFile(checked).toString()});
    browser.start();
    if (!browser.waitForStarted(browserBoundMs)) {
        GTEST_SKIP() << "chromium cannot start: " << qPrintable(browser.errorString());
    }
    if (!browser.waitForFinished(browserBoundMs)) {
        browser.kill();
        browser.waitForFinished(browserBoundMs);
        FAIL() << "chromium did not end within " << browserBoundMs / 1000 << " s";
    }
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    const QString messages = QString::fromUtf8(browser.readAllStandardError());
    ASSERT_EQ(browser.exitCode(), 0) << qPrintable(messages);

    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("<pre id=\"check\">(.*?)</pre>")).match(dom);
    ASSERT_TRUE(match.hasMatch()) << "the check script left no result:\n"
                                  << qPrintable(dom.left(2000)) << qPrintable(messages);
    // The result is element text: the browser escaped &, < and > in it.
    QString json = match.captured(1);
    json.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const QJsonObject report = QJsonDocument::fromJson(json.toUtf8()).object();
    ASSERT_FALSE(report.isEmpty()) << qPrintable(json);

    const QJsonArray pictures = report.value(QStringLiteral("pictures")).toArray();
    ASSERT_EQ(pictures.size(), 2) << qPrintable(json);
    for (const QJsonValue& p : pictures) {
        const QJsonObject picture = p.toObject();
        EXPECT_GT(picture.value(QStringLiteral("width")).toInt(), 0) << qPrintable(json);
        EXPECT_GT(picture.value(QStringLiteral("height")).toInt(), 0) << qPrintable(json);
        // The series (red) and the marker line (blue) each cross the chart.
        const int width = picture.value(QStringLiteral("width")).toInt();
        EXPECT_GT(picture.value(QStringLiteral("red")).toInt(), width / 2) << qPrintable(json);
        EXPECT_GT(picture.value(QStringLiteral("blue")).toInt(), width / 2) << qPrintable(json);
        EXPECT_EQ(picture.value(QStringLiteral("source")).toString(),
                  QStringLiteral("data:image/png;base64,"));
    }
    EXPECT_EQ(report.value(QStringLiteral("loaded")).toArray(), QJsonArray())
        << "the page loaded something from outside";
    EXPECT_EQ(report.value(QStringLiteral("elementsFromOutside")).toInt(-1), 0);

    // lineRecords(400): 16 failed, OK times 16.0 .. 18.0 s with the median at 17.0 s.
    EXPECT_EQ(report.value(QStringLiteral("figures")).toObject(),
              (QJsonObject{{QStringLiteral("updates"), QStringLiteral("400")},
                           {QStringLiteral("ok"), QStringLiteral("384")},
                           {QStringLiteral("failed"), QStringLiteral("16")},
                           {QStringLiteral("failureRate"), QStringLiteral("4.0 %")},
                           {QStringLiteral("median"), QStringLiteral("17.0 s")},
                           {QStringLiteral("p95"), QStringLiteral("18.0 s")}}));
    const QString stations = report.value(QStringLiteral("stations")).toString();
    EXPECT_TRUE(stations.contains(QStringLiteral("<b>Bay 2</b> & \"north\"\t134\t")))
        << qPrintable(stations);
    EXPECT_TRUE(stations.contains(QStringLiteral("line-1\t266\t"))) << qPrintable(stations);
}

}  // namespace
