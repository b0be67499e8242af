#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "PageScript.h"

// The wizard's page flow: which page comes next, what each main page does on entry (looking for
// the device's port, running the driver installer and the flasher, reading the flasher's result)
// and the state that this takes. It shows its pages through the window it is given and knows
// nothing of widgets.
class PageFlow {
public:
    // What the flow needs of the window that shows its pages.
    class Window {
    public:
        // Lays the window out from section `section` of `script`; "{ERRORTEXT}" shows
        // `errortext`.
        virtual void showPage(const PageScript& script, const QString& section,
                              const QString& errortext) = 0;
        // A message with only an OK button.
        virtual void showMessage(const QString& text) = 0;
        // The window's system handle, which owns the programs the flow starts (Windows only).
        virtual std::uintptr_t ownerHandle() = 0;
        // Closes the window: a close asked for during page 2's wait, once the wait is over.
        virtual void closeWindow() = 0;

    protected:
        ~Window() = default;
    };

    // The flasher beside the wizard, and the result file it leaves in its current folder.
    static const QString FlasherFileName;
    static const QString StatusFileName;

    explicit PageFlow(Window& window);
    ~PageFlow();
    PageFlow(const PageFlow&) = delete;
    PageFlow& operator=(const PageFlow&) = delete;

    // The wizard's folder and its page script follow from `programFile`, the wizard's own
    // program file; closing is allowed from here on. No page is entered yet.
    void begin(const QString& programFile);

    // The main pages: welcome, USB driver, waiting for the device's port, the update, done.
    void Page0();
    void Page1();
    void Page2();
    void Page3();
    void Page4();

    // Continue: the page that "nextpage" of the section laid out last names, or else the page
    // after `activePage`.
    void next();
    // Go back: re-enters the page before `activePage` with all its actions.
    void back();
    // Asks the program to end, whatever `canclose` says. It ends once control is back in the
    // main event loop, after any wait of page 2 in progress.
    void cancel();
    // Whether the window may close now. While page 2 waits, a close allowed is put off until
    // the wait is over.
    bool allowClose();
    // Set once the program has been asked to end; later steps test it.
    bool ending() const { return EndRequested; }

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

    // Lays the window out from section `pagename`, which becomes `actpage`.
    void configurePage(const QString& pagename);
    // An error page: closing is allowed again and the section is laid out over the current page.
    void ErrorPage(const QString& errortype);

    // The state, under the wizard's own names. `appini` is null until `begin`.
    bool canclose() const { return CanClose; }
    const PageScript* appini() const { return Script.get(); }
    int activePage() const { return ActivePage; }
    int ops() const { return Ops; }
    bool is64Bit() const { return Is64Bit; }
    const QString& usbComPort() const { return UsbComPort; }
    const QString& errortext() const { return ErrorText; }
    const QString& mypath() const { return MyPath; }
    const QString& actpage() const { return ActPage; }

    // The situations only a child program's run brings about, for tests: closing refused, a
    // result text from an earlier run.
    void setCanclose(bool canclose) { CanClose = canclose; }
    void setErrortext(const QString& errortext) { ErrorText = errortext; }

private:
    // Page 2's poll interval and page 3's pause: sleeps in the event loop for a second, handling
    // what comes.
    void waitOneSecondHandlingMessages();
    void endWhenTheWaitsAreOver();
    void enterPage(int page);

    // The window that shows the pages.
    Window& Host;
    bool CanClose = false;
    std::unique_ptr<PageScript> Script;
    int ActivePage = 0;
    int Ops = 0;
    bool Is64Bit = false;
    QString UsbComPort;
    QString ErrorText;
    QString MyPath;
    QString ActPage;

    bool EndRequested = false;
    // Page 2's waits in progress (a button pressed inside one may start another). An end or a
    // close asked for meanwhile waits for them.
    int PollWaits = 0;
    bool CloseRequested = false;
};
