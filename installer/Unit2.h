#pragma once

#include <QIcon>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "PageFlow.h"
#include "PageView.h"

class PictureBox;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The wizard's one window: a fixed-size dialog that holds the page view (every page is the view
// laid out anew from a section of the page script) and the page flow that chooses the sections.
// Its routines are the wizard's entry points; the work is done by the view and the flow.
class TForm2 : public QWidget, private PageFlow::Window {
    Q_OBJECT

public:
    static constexpr int ClientWidth = PageView::ClientWidth;
    static constexpr int ClientHeight = PageView::ClientHeight;

    // Shows a message with only an OK button. Tests install one that records instead.
    using TMessageBox = PageView::MessageChannel;

    // `programFile` is the wizard's own program file: its folder and its page script follow
    // from it.
    explicit TForm2(const QString& programFile, QWidget* parent = nullptr);
    ~TForm2() override;

    void setMessageBox(TMessageBox show);

    // Sets the folder, opens the page script, allows closing, puts the elevation shield on the
    // continue button and enters page 0.
    void FormCreate();

    // The main pages: welcome, USB driver, waiting for the device's port, the update, done.
    void Page0();
    void Page1();
    void Page2();
    void Page3();
    void Page4();

    // The port check, the driver installer and the flasher run, as PageFlow describes them.
    bool usb_driver_installed();
    bool Install_usb_driver();
    void runProg(const QString& application, const QString& parameters, bool kitsOwnProgram = false,
                 const QString& workFolder = {});
    bool execDataTransfer();

    // Lays the window out from section `pagename`. A layout error is shown in a message box
    // and ends the layout there; nothing reaches the caller.
    void configurePage(const QString& pagename);
    // An error page: closing is allowed again and the section is laid out over the current page.
    void ErrorPage(const QString& errortype);

    void showbuttons(bool bl, bool bm, bool br);
    void enablebuttons(bool bl, bool bm, bool br);

    // The close box: refused while `canclose` is false, unless the program is ending. During
    // page 2's wait the window closes once the wait is over.
    void FormClose(QCloseEvent* event);

    // Set once the program has been asked to end; later steps test it.
    bool Ending() const { return Flow.ending(); }

    // The page text as the memo holds it, line by line.
    QStringList memoLines() const;

    // The flow and its state (`canclose`, `appini`, `activePage`, `usbComPort`, ...).
    PageFlow& flow() { return Flow; }
    const PageFlow& flow() const { return Flow; }

    // What the window shows; its controls under the window's names.
    PageView* const View;
    QWidget* const PanelOben;
    PictureBox* const Image1;
    QPlainTextEdit* const Memo;
    QWidget* const PanelUnten;
    QToolButton* const Btnl;
    QToolButton* const btnm;
    QPushButton* const btnr;
    const std::array<QIcon, 3>& ImageListControl;
    QAction* const ActnextPage;
    QAction* const ActPrevPage;
    QAction* const actCancel;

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
    void showPage(const PageScript& script, const QString& section,
                  const QString& errortext) override;
    void showMessage(const QString& text) override;
    std::uintptr_t ownerHandle() override;
    void closeWindow() override;

    QString ProgramFile;
    PageFlow Flow;
};

// The registered task of the elevated-task mode: runs the program named after the first "|" of
// `parameters` with "/s" and waits for it. Its result is StartAndWait's.
std::uint32_t StartTaskProgram(const std::string& parameters);
// Starts `file` with `parameters`, without an owner window, and waits for its end: 0 then, or the
// system's code for why it could not be started.
std::uint32_t StartAndWait(const QString& file, const QString& parameters);
