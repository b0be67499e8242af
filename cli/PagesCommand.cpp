#include "PagesCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "CliOptions.h"
#include "ExitCodes.h"
#include "InstalledKit.h"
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

}  // namespace

int runPages(const char* program, const CliOptions& options) {
    const QString script = options.script.isEmpty() ? defaultScript() : options.script;
    // Named before the preview makes the script's folder the current directory.
    const QString scriptPath = QFileInfo(script).absoluteFilePath();
    const QString outFolder =
        options.out.isEmpty() ? QString() : QFileInfo(options.out).absoluteFilePath();

    // The wizard's window, never shown (PreviewPages).
    const WidgetApplication application(program);

    QList<PageFinding> findings;
    QList<PreviewPage> pages;
    MemoFace memoFace;
    ScriptEncoding encoding;
    QFile file(scriptPath);
    if (QFileInfo(scriptPath).isDir() || !file.open(QIODevice::ReadOnly)) {
        findings.append({Severity::Error,
                         {},
                         0,
                         QStringLiteral("cannot read the page script (%1)")
                             .arg(QFileInfo(scriptPath).isDir() ? QStringLiteral("a folder")
                                                                : file.errorString())});
    } else {
        const QByteArray bytes = file.readAll();
        encoding = PageScriptEncoding(bytes);
        const QList<PageScriptLine> lines = PageScriptLines(DecodePageScript(bytes));
        findings = CheckPageScriptText(scriptPath, lines);
        findings += CheckScriptEncoding(encoding, lines);
        PagePreview preview = PreviewPages(scriptPath, ScriptIndex(lines));
        findings += preview.findings;
        pages = preview.pages;
        memoFace = preview.memoFace;
    }
    SortFindings(findings);

    if (!outFolder.isEmpty() && !pages.isEmpty()) {
        if (!QDir().mkpath(outFolder)) {
            print(stderr, QStringLiteral("tindra-cli: cannot make the folder %1\n")
                              .arg(QDir::toNativeSeparators(outFolder)));
            return exitcode::Internal;
        }
        for (const PreviewPage& page : pages) {
            const QString path = QDir(outFolder).filePath(PreviewFileName(page));
            if (!page.picture.save(path, "PNG")) {
                print(stderr, QStringLiteral("tindra-cli: cannot write %1\n")
                                  .arg(QDir::toNativeSeparators(path)));
                return exitcode::Internal;
            }
        }
    }

    int errors = 0;
    for (const PageFinding& finding : findings) {
        errors += finding.severity == Severity::Error ? 1 : 0;
    }
    const int exitCode = errors > 0 ? exitcode::BadPageScript : exitcode::AllOk;
    if (options.json) {
        QJsonArray findingList;
        for (const PageFinding& finding : findings) {
            findingList.append(
                QJsonObject{{QStringLiteral("severity"), severityText(finding.severity)},
                            {QStringLiteral("section"), finding.section},
                            {QStringLiteral("line"), finding.line},
                            {QStringLiteral("message"), finding.message}});
        }
        QJsonArray pageList;
        for (const PreviewPage& page : pages) {
            QJsonObject entry{{QStringLiteral("place"), page.place},
                              {QStringLiteral("section"), page.section},
                              {QStringLiteral("title"), page.title},
                              {QStringLiteral("lines"), QJsonArray::fromStringList(page.lines)}};
            if (!outFolder.isEmpty()) {
                entry.insert(
                    QStringLiteral("picture"),
                    QDir::toNativeSeparators(QDir(outFolder).filePath(PreviewFileName(page))));
            }
            pageList.append(entry);
        }
        const QJsonObject report{
            {QStringLiteral("script"), QDir::toNativeSeparators(scriptPath)},
            {QStringLiteral("encoding"), encoding.name},
            {QStringLiteral("errors"), errors},
            {QStringLiteral("warnings"), findings.size() - errors},
            {QStringLiteral("findings"), findingList},
            {QStringLiteral("pages"), pageList},
            {QStringLiteral("memo_font"),
             QJsonObject{{QStringLiteral("family"), memoFace.family},
                         {QStringLiteral("scalable"), memoFace.scalable},
                         {QStringLiteral("pixel_height"), memoFace.pixelHeight}}},
            {QStringLiteral("exit_code"), exitCode}};
        print(stdout, QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented)));
    } else {
        QString text;
        for (const PageFinding& finding : findings) {
            text += findingText(script, finding);
        }
        print(stdout, text);
    }
    return exitCode;
}
