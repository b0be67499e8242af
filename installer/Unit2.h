#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "PageScript.h"
#include "PageScriptNames.h"
#include "WizardLayout.h"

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
    static constexpr int ClientWidth = wizardlayout::ClientWidth;
    static constexpr int ClientHeight = wizardlayout::ClientHeight;
    static constexpr int LowerPanelHeight = wizardlayout::LowerPanelHeight;
    // The memo's font is sized so that a page's ten lines fill it.
    static constexpr int MemoLines = pagescript::PageLines;

    // Shows a message with only an OK button. Tests install one that records instead.
    using TMessageBox = std::function<void(QMessageBox::Icon icon, const QString& text)>;

    // `programFile` is the wizard's own program file: its folder and its page script follow
    // from it.
    explicit TForm2(const QString& programFile, QWidget* parent = nullptr);
    ~TForm2() override;

    void setMessageBox(TMessageBox show);

    // The flasher beside the wizard, and the result file it leaves in its current folder.
    static const QString FlasherFileName;
    static const QString StatusFileName;

    // Sets the folder, opens the page script, allows closing, puts the elevation shield on the
    // continue button and enters page 0.
    void FormCreate();

    // The main pages: welcome, USB driver, waiting for the device's port, the update, done.
    void Page0();
    void Page1();
    void Page2();
    void Page3();
    void Page4();

    // Looks for the device's serial port by the pattern "USBMODEMNAME" of section "public" and
    // keeps its COM name in `usbComPort` (empty when there is none).
    bool usb_driver_installed();
    // Runs the driver installer that fits the machine, or lays out "missing_driver_file:" when
    // the kit lacks it. Always false.
    bool Install_usb_driver();
    // Starts `application` with the command-line text `parameters` in its own folder, which
    // becomes the wizard's current directory too, and returns once it has ended. Meanwhile the
    // window keeps painting but takes no input. A program that cannot be started returns at once.
    // `kitsOwnProgram` (the flasher beside the wizard) skips Windows' Internet-zone check; an
    // outside program such as the driver installer always gets it. A `workFolder` given becomes
    // the program's current directory instead of its own folder (the wizard's stays).
    void runProg(const QString& application, const QString& parameters, bool kitsOwnProgram = false,
                 const QString& workFolder = {});
    // Runs the flasher with `usbComPort` and reads its result: true on "OK"; otherwise it has
    // laid out the fitting error page. The flasher runs, and leaves its result, in the kit
    // folder, or in the user's own folder when the kit folder takes no files (FlasherWorkFolder).
    bool execDataTransfer();

    // Lays the window out from section `pagename`. A layout error is shown in a message box
    // and ends the layout there; nothing reaches the caller.
    void configurePage(const QString& pagename);
    // The memo's lines of section `pagename`, one list for each of its text lines (Line1 to
    // Line10): {ERRORTEXT} replaced by `errortext`, whose own line breaks make further lines.
    QList<QStringList> pageTextLines(const QString& pagename) const;
    // An error page: closing is allowed again and the section is laid out over the current page.
    void ErrorPage(const QString& errortype);

    void showbuttons(bool bl, bool bm, bool br);
    void enablebuttons(bool bl, bool bm, bool br);

    // The close box: refused while `canclose` is false, unless the program is ending. During
    // page 2's wait the window closes once the wait is over.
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
    // Continue: the page that "nextpage" of the section laid out last names, or else the page
    // after `activePage`.
    void ActnextPageExecute();
    // Go back: re-enters the page before `activePage` with all its actions.
    void ActPrevPageExecute();
    // Asks the program to end, whatever `canclose` says. It ends once control is back in the
    // main event loop, after any wait of page 2 in progress.
    void actCancelExecute();

signals:
    // A page has been laid out from section `pagename` and painted (the flow may block right
    // after).
    void pageLaidOut(const QString& pagename);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void bindButton(QAbstractButton* button, QAction* action);
    void showMessage(QMessageBox::Icon icon, const QString& text);
    // Page 2's poll interval: sleeps in the event loop for a second, handling what comes.
    void waitOneSecondHandlingMessages();
    void endWhenTheWaitsAreOver();

    QString ProgramFile;
    TMessageBox MessageBox;
    bool EndRequested = false;
    // Page 2's waits in progress (a button pressed inside one may start another). An end or a
    // close asked for meanwhile waits for them.
    int PollWaits = 0;
    bool CloseRequested = false;
};

// The registered task of the elevated-task mode: runs the program named after the first "|" of
// `parameters` with "/s" and waits for it. Its result is StartAndWait's.
std::uint32_t StartTaskProgram(const std::string& parameters);
// Starts `file` with `parameters`, without an owner window, and waits for its end: 0 then, or the
// system's code for why it could not be started.
std::uint32_t StartAndWait(const QString& file, const QString& parameters);

// The page-text font: Courier 16 px bold where installed, else a face with its metrics, else the
// platform's fixed-pitch face, at a size that keeps `lines` lines within `height` pixels.
QFont memoFont(int lines, int height);
// The window font: Tahoma 11 px where installed, else the nearest face with compatible metrics,
// else the platform's sans serif.
QFont formFont();
