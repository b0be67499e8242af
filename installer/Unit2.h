#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "PageScript.h"

class PictureBox;
class QAbstractButton;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The wizard's one window. Its upper area shows the page's picture with the page's ten text lines
// in front of it; its lower area holds the go-back, cancel and continue buttons. Every page is
// this window laid out anew from a section of the page script.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 642;
    static constexpr int ClientHeight = 307;
    static constexpr int LowerPanelHeight = 78;
    static constexpr int MemoLines = 10;

    // Shows a message with only an OK button. Tests install one that records instead.
    using TMessageBox = std::function<void(QMessageBox::Icon icon, const QString& text)>;

    // `programFile` is the wizard's own program file: its folder and its page script follow
    // from it.
    explicit TForm2(const QString& programFile, QWidget* parent = nullptr);
    ~TForm2() override;

    void setMessageBox(TMessageBox show);

    // Sets the folder, opens the page script, allows closing and lays out the first page.
    void FormCreate();

    // Lays the window out from section `pagename`. A layout error is shown in a message box
    // and ends the layout there; nothing reaches the caller.
    void configurePage(const QString& pagename);
    // An error page: closing is allowed again and the section is laid out over the current page.
    void ErrorPage(const QString& errortype);

    void showbuttons(bool bl, bool bm, bool br);
    void enablebuttons(bool bl, bool bm, bool br);

    // The close box: refused while `canclose` is false.
    void FormClose(QCloseEvent* event);

    // Set once the program has been asked to end; later steps test it.
    bool Ending() const { return EndRequested; }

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
    QAction* const ActnextPage;
    QAction* const ActPrevPage;
    QAction* const actCancel;

    // The state the page flow keeps.
    bool canclose = false;
    std::unique_ptr<PageScript> appini;
    int activePage = 0;
    int ops = 0;
    bool is64Bit = false;
    QString usbComPort;
    QString errortext;
    QString mypath;
    QString actpage;

public slots:
    // Continue and go back belong to the page flow, which drives them from `actpage` and
    // `activePage`; with no flow attached they leave the page as it is.
    void ActnextPageExecute();
    void ActPrevPageExecute();
    // Asks the program to end, whatever `canclose` says.
    void actCancelExecute();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void bindButton(QAbstractButton* button, QAction* action);
    void showMessage(QMessageBox::Icon icon, const QString& text);

    QString ProgramFile;
    TMessageBox MessageBox;
    bool EndRequested = false;
};

// The page-text font: Courier 16 px bold where installed, else a face with its metrics, else the
// platform's fixed-pitch face, at a size that keeps `lines` lines within `height` pixels.
QFont memoFont(int lines, int height);
// The window font: Tahoma 11 px where installed, else the nearest face with compatible metrics,
// else the platform's sans serif.
QFont formFont();
