#pragma once

#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

#include "PageScript.h"
#include "PageScriptNames.h"
#include "ScalableFace.h"
#include "WizardLayout.h"

class PictureBox;
class QAbstractButton;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// What the wizard's window shows of a page: its upper area with the page's picture and the
// page's ten text lines in front of it, its lower area with the go-back, cancel and continue
// buttons. It lays itself out from a section of the page script and knows nothing of the flow:
// the wizard's window holds one, and the command line's page preview uses one on its own.
class PageView : public QWidget {
    Q_OBJECT

public:
    static constexpr int ClientWidth = wizardlayout::ClientWidth;
    static constexpr int ClientHeight = wizardlayout::ClientHeight;
    static constexpr int LowerPanelHeight = wizardlayout::LowerPanelHeight;
    // The memo's font is sized so that a page's ten lines fill it.
    static constexpr int MemoLines = pagescript::PageLines;

    // Shows a message with only an OK button. Tests and the preview install their own.
    using MessageChannel = std::function<void(QMessageBox::Icon icon, const QString& text)>;

    explicit PageView(QWidget* parent = nullptr);
    ~PageView() override;

    // The message channel, for layout errors and for whoever holds the view.
    void setMessageBox(MessageChannel show);
    void showMessage(QMessageBox::Icon icon, const QString& text);

    // Lays the view out from section `section` of `script`: panel colour, captions, buttons
    // shown and enabled, the ten lines with "{ERRORTEXT}" replaced by `errortext`, the window's
    // caption and the picture; then paints the whole window at once. A layout error is shown
    // through the message channel and ends the layout there: false then, what was set before
    // stays.
    bool layOut(const PageScript& script, const QString& section, const QString& errortext);

    // The memo's lines of `section`, one list for each of its text lines (Line1 to Line10):
    // "{ERRORTEXT}" replaced by `errortext`, whose own line breaks make further lines.
    static QList<QStringList> textLines(const PageScript& script, const QString& section,
                                        const QString& errortext);

    void showbuttons(bool bl, bool bm, bool br);
    void enablebuttons(bool bl, bool bm, bool br);

    // The page text as the memo holds it, line by line.
    QStringList memoLines() const;

    QWidget* const PanelOben;
    PictureBox* const Image1;
    QPlainTextEdit* const Memo;
    QWidget* const PanelUnten;
    QToolButton* const Btnl;
    QToolButton* const btnm;
    QPushButton* const btnr;

    // Glyphs of the actions: 0 continue, 1 go back, 2 cancel.
    const std::array<QIcon, 3> ImageListControl;
    // The buttons trigger them; the view's holder gives them their work.
    QAction* const ActnextPage;
    QAction* const ActPrevPage;
    QAction* const actCancel;

private:
    void setUpMemo();
    void setUpButtons();
    void bindButton(QAbstractButton* button, QAction* action);
    void setButtons(const PageScript& script, const QString& section);
    void setText(const PageScript& script, const QString& section, const QString& errortext);
    // False when the picture the section names cannot be shown.
    bool setPicture(const PageScript& script, const QString& section);

    MessageChannel Channel;
};

// The page-text font: Courier 16 px bold where installed, else a face with its metrics, else the
// platform's fixed-pitch face, at a size that keeps `lines` lines within `height` pixels. At a
// `scaleFactor` above 1 a bitmap face gives way to a scalable one (ScalableFamily).
QFont memoFont(int lines, int height, double scaleFactor, const FaceLookup& lookup = SystemFace);
// The window font: Tahoma 11 px where installed, else the nearest face with compatible metrics,
// else the platform's sans serif.
QFont formFont();
