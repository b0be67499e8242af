#include "PagesCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

#include "CliOptions.h"
#include "ExitCodes.h"
#include "InstalledKit.h"
#include "KitBridges.h"
#include "Output.h"
#include "PagePreview.h"
#include "PageScriptCheck.h"
#include "ScriptEncoding.h"
#include "WidgetApplication.h"

namespace {

using Severity = PageFinding::Severity;

// The installed kit's script when the package is installed, else the one in this folder.
QString defaultScript() {
    const QString name = QStringLiteral("installer.ini");
#ifndef Q_OS_WIN
    const QString installed = QDir(QString::fromUtf8(InstalledKitFolder)).filePath(name);
    if (QFileInfo::exists(installed)) {
        return installed;
    }
#endif
    return name;
}

QString severityText(Severity severity) {
    return severity == Severity::Error ? QStringLiteral("error") : QStringLiteral("warning");
}

// "FILE:LINE: error: [section] message", as compilers write theirs.
QString findingText(const QString& script, const PageFinding& finding) {
    QString text = script;
    if (finding.line != 0) {
        text += QLatin1Char(':') + QString::number(finding.line);
    }
    text += QStringLiteral(": %1: ").arg(severityText(finding.severity));
    if (!finding.section.isEmpty()) {
        text += QStringLiteral("[%1] ").arg(finding.section);
    }
    return text + finding.message + u'\n';
}

// What the command found: the script's findings and, when it could be read, its pages.
struct PagesResult {
    QList<PageFinding> findings;
    QList<PreviewPage> pages;
    MemoFace memoFace;
    ScriptEncoding encoding;

    int errors() const {
        int count = 0;
        for (const PageFinding& finding : findings) {
            count += finding.severity == Severity::Error ? 1 : 0;
        }
        return count;
    }
};

// Writes `text` to `path` as UTF-16LE behind its byte-order mark; empty, or why it could not.
QString writeUtf16(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    const QByteArray bytes =
        "\xFF\xFE" + QByteArray(QStringEncoder(QStringConverter::Utf16LE)(text));
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        return file.errorString();
    }
    return {};
}

// The script's text checked and its pages laid out; a script that cannot be read is one error.
// `encoding` names the encoding of a script without a byte-order mark, as the Windows kit's
// build is given it.
PagesResult checkAndPreview(const QString& scriptPath, const QString& encoding,
                            const QStringList& bridges) {
    PagesResult result;
    QFile file(scriptPath);
    if (QFileInfo(scriptPath).isDir() || !file.open(QIODevice::ReadOnly)) {
        result.findings.append({Severity::Error,
                                {},
                                0,
                                QStringLiteral("cannot read the page script (%1)")
                                    .arg(QFileInfo(scriptPath).isDir() ? QStringLiteral("a folder")
                                                                       : file.errorString())});
        return result;
    }
    const ScriptReading reading = ReadPageScript(file.readAll(), encoding);
    result.encoding = reading.encoding;
    const QList<PageScriptLine> lines = PageScriptLines(reading.text);
    result.findings = CheckPageScriptText(scriptPath, lines, bridges);
    result.findings += CheckScriptEncoding(result.encoding, lines);
    // A script read in a named encoding is laid out from a copy in UTF-16 with its mark, as the
    // Windows kit's build writes it and every wizard reads it.
    std::optional<QTemporaryDir> convertedFolder;
    QString textFile;
    if (reading.converted) {
        convertedFolder.emplace();
        textFile = convertedFolder->filePath(QStringLiteral("installer.ini"));
        if (const QString failure = writeUtf16(textFile, reading.text); !failure.isEmpty()) {
            result.findings.append(
                {Severity::Error,
                 {},
                 0,
                 QStringLiteral("cannot write the converted copy of the script: %1").arg(failure)});
            return result;
        }
    }
    PagePreview preview = PreviewPages(scriptPath, ScriptIndex(lines), textFile);
    result.findings += preview.findings;
    result.pages = preview.pages;
    result.memoFace = preview.memoFace;
    SortFindings(result.findings);
    return result;
}

// Each page's picture in `outFolder`, made when missing. False, with the reason on stderr, when
// one cannot be written.
bool savePictures(const QString& outFolder, const QList<PreviewPage>& pages) {
    if (!QDir().mkpath(outFolder)) {
        print(stderr, QStringLiteral("tindra-cli: cannot make the folder %1\n")
                          .arg(QDir::toNativeSeparators(outFolder)));
        return false;
    }
    for (const PreviewPage& page : pages) {
        const QString path = QDir(outFolder).filePath(PreviewFileName(page));
        if (!page.picture.save(path, "PNG")) {
            print(stderr, QStringLiteral("tindra-cli: cannot write %1\n")
                              .arg(QDir::toNativeSeparators(path)));
            return false;
        }
    }
    return true;
}

QJsonArray findingsJson(const QList<PageFinding>& findings) {
    QJsonArray list;
    for (const PageFinding& finding : findings) {
        list.append(QJsonObject{{QStringLiteral("severity"), severityText(finding.severity)},
                                {QStringLiteral("section"), finding.section},
                                {QStringLiteral("line"), finding.line},
                                {QStringLiteral("message"), finding.message}});
    }
    return list;
}

// The pages, with the paths of their pictures when they were written to `outFolder`.
QJsonArray pagesJson(const QList<PreviewPage>& pages, const QString& outFolder) {
    QJsonArray list;
    for (const PreviewPage& page : pages) {
        QJsonObject entry{{QStringLiteral("place"), page.place},
                          {QStringLiteral("section"), page.section},
                          {QStringLiteral("title"), page.title},
                          {QStringLiteral("lines"), QJsonArray::fromStringList(page.lines)}};
        if (!outFolder.isEmpty()) {
            entry.insert(QStringLiteral("picture"),
                         QDir::toNativeSeparators(QDir(outFolder).filePath(PreviewFileName(page))));
        }
        list.append(entry);
    }
    return list;
}

// The kit's bridges the script was checked against, with the device name of each where known.
QJsonArray bridgesJson(const QStringList& bridges) {
    QJsonArray list;
    for (const QString& bridge : bridges) {
        const QString name = BridgeDeviceName(bridge);
        list.append(QJsonObject{
            {QStringLiteral("id"), bridge},
            {QStringLiteral("device_name"), name.isEmpty() ? QJsonValue() : QJsonValue(name)}});
    }
    return list;
}

void printJson(const QString& scriptPath, const PagesResult& result, const QString& outFolder,
               const QStringList& bridges, int exitCode) {
    const int errors = result.errors();
    const QJsonObject report{
        {QStringLiteral("script"), QDir::toNativeSeparators(scriptPath)},
        {QStringLiteral("encoding"), result.encoding.name},
        {QStringLiteral("bridges"), bridgesJson(bridges)},
        {QStringLiteral("errors"), errors},
        {QStringLiteral("warnings"), result.findings.size() - errors},
        {QStringLiteral("findings"), findingsJson(result.findings)},
        {QStringLiteral("pages"), pagesJson(result.pages, outFolder)},
        {QStringLiteral("memo_font"),
         QJsonObject{{QStringLiteral("family"), result.memoFace.family},
                     {QStringLiteral("scalable"), result.memoFace.scalable},
                     {QStringLiteral("pixel_height"), result.memoFace.pixelHeight}}},
        {QStringLiteral("exit_code"), exitCode}};
    print(stdout, QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented)));
}

}  // namespace

int runPages(const char* program, const CliOptions& options) {
    const QString script = options.script.isEmpty() ? defaultScript() : options.script;
    // Named before the preview makes the script's folder the current directory.
    const QString scriptPath = QFileInfo(script).absoluteFilePath();
    const QString outFolder =
        options.out.isEmpty() ? QString() : QFileInfo(options.out).absoluteFilePath();

    // The kit's bridges: those named on the command line, else those it was built with.
    const QStringList bridges = options.bridges.isEmpty() ? BuiltInKitBridges() : options.bridges;

    // The wizard's page view, never shown (PreviewPages).
    const WidgetApplication application(program);
    const PagesResult result = checkAndPreview(scriptPath, options.encoding, bridges);
    if (!outFolder.isEmpty() && !result.pages.isEmpty() && !savePictures(outFolder, result.pages)) {
        return exitcode::Internal;
    }

    const int exitCode = result.errors() > 0 ? exitcode::BadPageScript : exitcode::AllOk;
    if (options.json) {
        printJson(scriptPath, result, outFolder, bridges, exitCode);
    } else {
        QString text;
        for (const PageFinding& finding : result.findings) {
            text += findingText(script, finding);
        }
        print(stdout, text);
    }
    return exitCode;
}
