#include "PagePreview.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "ElevationShield.h"
#include "PageScriptNames.h"
#include "PageView.h"
#include "ResultTexts.h"

namespace {

using Severity = PageFinding::Severity;

// One section laid out on a window of its own, over the sections the flow lays out before it.
struct Step {
    QString section;
    QStringList before;
    bool errorPage = false;
};

QList<Step> previewSteps() {
    using namespace pagescript;
    const QStringList course{PageWelcome_noDriver, Page1a, Page1b, Page2, Page2b, Page3, Page4};
    const auto before = [&course](const QString& page) {
        return course.first(course.indexOf(page));
    };
    const auto through = [&course](const QString& page) {
        return course.first(course.indexOf(page) + 1);
    };
    QList<Step> steps{{PageWelcome_withDriver, {}, false}};
    for (const QString& page : course) {
        steps.append({page, before(page), false});
    }
    steps.append({ErrorWinToOld, through(PageWelcome_noDriver), true});
    steps.append({missing_driver_file, through(Page1a), true});
    steps.append({NoUSBDriver, through(Page2), true});
    for (const QString& error : {missing_dataloader, comport_not_found, SoftwareLoader_not_ok,
                                 SoftwareLoader_no_responce}) {
        steps.append({error, through(Page3), true});
    }
    return steps;
}

// Each line of the memo that is wider than its text area, by the memo's own text layout.
void measureLines(const PageView& view, const QList<QStringList>& pageLines, const QString& section,
                  const ScriptIndex& index, QList<PageFinding>& findings) {
    QTextDocument* document = view.Memo->document();
    const qreal area = view.Memo->viewport()->width() - 2 * document->documentMargin();
    // The memo's blocks: each line of the script, more where the error text breaks a line.
    int block = 0;
    for (int number = 1; number <= pagescript::PageLines; ++number) {
        const QString key = pagescript::LineKey(number);
        const qsizetype blocks = pageLines.at(number - 1).size();
        qreal widest = 0;
        for (qsizetype i = 0; i < blocks; ++i, ++block) {
            const QTextBlock shown = document->findBlockByNumber(block);
            // Lays the block out, as painting it would.
            document->documentLayout()->blockBoundingRect(shown);
            const QTextLayout* layout = shown.layout();
            for (int line = 0; layout != nullptr && line < layout->lineCount(); ++line) {
                widest = std::max(widest, layout->lineAt(line).naturalTextWidth());
            }
        }
        if (widest > area) {
            findings.append({Severity::Warning, section, index.keyLine(section, key),
                             QStringLiteral("%1 is %2 pixels wide at the wizard's font, the text "
                                            "area %3: its end is cut off")
                                 .arg(key)
                                 .arg(std::ceil(widest))
                                 .arg(area)});
        }
    }
}

// Whether some font of this system shows `character` in the memo's font or one Qt falls back to;
// glyph 0 is the empty box drawn in place of a missing one.
bool someFontShows(const QFont& font, char32_t character) {
    QTextLayout layout(QString::fromUcs4(&character, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) {
            return false;
        }
    }
    return true;
}

// Each line holding characters that no font of this system has: they show as empty boxes.
void checkGlyphs(const PageView& view, const QList<QStringList>& pageLines, const QString& section,
                 const ScriptIndex& index, QList<PageFinding>& findings) {
    const QFont font = view.Memo->font();
    for (int number = 1; number <= pagescript::PageLines; ++number) {
        QString missing;
        for (const char32_t c : pageLines.at(number - 1).join(QString()).toUcs4()) {
            const QString character = QString::fromUcs4(&c, 1);
            // Marks, spaces and formatting characters take no glyph of their own.
            const QChar::Category category = QChar::category(c);
            if (c < 0x80 || QChar::isMark(c) || QChar::isSpace(c) ||
                category == QChar::Other_Control || category == QChar::Other_Format ||
                missing.contains(character) || someFontShows(font, c)) {
                continue;
            }
            missing += character;
        }
        if (!missing.isEmpty()) {
            const QString key = pagescript::LineKey(number);
            findings.append({Severity::Warning, section, index.keyLine(section, key),
                             QStringLiteral("%1 holds characters that no font of this system "
                                            "shows (%2): the wizard shows empty boxes for them "
                                            "on a system like this one, without a font that "
                                            "has them")
                                 .arg(key, missing)});
        }
    }
}

// Visible buttons whose captions mark the same Alt+letter: the key then presses neither.
void checkAccelerators(const PageView& view, const QString& section, const ScriptIndex& index,
                       QList<PageFinding>& findings) {
    const struct {
        const QAbstractButton* button;
        const QString& key;
    } buttons[] = {{view.Btnl, pagescript::ButtonLeftText},
                   {view.btnm, pagescript::ButtonMiddleText},
                   {view.btnr, pagescript::ButtonRightText}};
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        for (std::size_t j = i + 1; j < std::size(buttons); ++j) {
            const auto& a = buttons[i];
            const auto& b = buttons[j];
            const QKeySequence shortcut = QKeySequence::mnemonic(a.button->text());
            if (a.button->isHidden() || b.button->isHidden() || shortcut.isEmpty() ||
                shortcut != QKeySequence::mnemonic(b.button->text())) {
                continue;
            }
            // The caption this section sets, else the section: the captions came from before.
            int line = index.keyLine(section, b.key);
            if (line == 0) {
                line = index.keyLine(section, a.key);
            }
            if (line == 0) {
                line = index.sectionLine(section);
            }
            findings.append({Severity::Warning, section, line,
                             QStringLiteral("the visible buttons \"%1\" and \"%2\" share %3, "
                                            "which then presses neither")
                                 .arg(a.button->text(), b.button->text(),
                                      shortcut.toString(QKeySequence::PortableText))});
        }
    }
}

// The memo's face as this system shows it.
MemoFace memoFaceOf(const PageView& view) {
    const QFontInfo face(view.Memo->font());
    return {face.family(), QFontDatabase::isSmoothlyScalable(face.family(), face.styleName()),
            qRound(view.Memo->font().pixelSize() * view.devicePixelRatioF())};
}

}  // namespace

QString PreviewErrorText() {
    // The longest of the flasher's texts, so that a line that fits it fits every one; the wizard
    // reads it with the line break that ends each line of the result file.
    const char* longest = status::All[0];
    for (const char* text : status::All) {
        if (std::strlen(text) > std::strlen(longest)) {
            longest = text;
        }
    }
    return QString::fromLatin1(longest) + QLatin1String("\r\n");
}

PagePreview PreviewPages(const QString& scriptFile, const ScriptIndex& index,
                         const QString& textFile) {
    const QString scriptPath = QFileInfo(scriptFile).absoluteFilePath();
    const PageScript script(textFile.isEmpty() ? scriptPath
                                               : QFileInfo(textFile).absoluteFilePath());
    QDir::setCurrent(QFileInfo(scriptPath).absolutePath());
    PagePreview preview;
    int place = 0;
    for (const Step& step : previewSteps()) {
        PageView view;
        // What a layout would say in a message box (a picture it cannot show) the check of the
        // script's text reports itself.
        view.setMessageBox([](QMessageBox::Icon, const QString&) {});
        ShowElevationShield(view.btnr);
        // Laid out and painted as a shown window is, but never on a screen.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        // Only the error page shows the preview's error text: the wizard's is empty until a run
        // fails.
        for (const QString& page : step.before) {
            view.layOut(script, page, {});
        }
        const QString errortext = step.errorPage ? PreviewErrorText() : QString();
        view.layOut(script, step.section, errortext);
        if (place == 0) {
            preview.memoFace = memoFaceOf(view);
        }
        const QList<QStringList> lines = PageView::textLines(script, step.section, errortext);
        measureLines(view, lines, step.section, index, preview.findings);
        checkGlyphs(view, lines, step.section, index, preview.findings);
        checkAccelerators(view, step.section, index, preview.findings);
        preview.pages.append(
            {++place, step.section, view.grab().toImage(), view.windowTitle(), view.memoLines()});
    }
    return preview;
}

QString PreviewFileName(const PreviewPage& page) {
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    QString name;
    // Replaced characters at the end are left out: "missing_driver_file:".
    qsizetype kept = 0;
    for (const QChar c : page.section) {
        const bool bad = c.unicode() < u' ' || refused.contains(c);
        name += bad ? QLatin1Char('_') : c;
        if (!bad) {
            kept = name.size();
        }
    }
    name.truncate(kept);
    return QStringLiteral("%1-%2.png").arg(page.place, 2, 10, QLatin1Char('0')).arg(name);
}
