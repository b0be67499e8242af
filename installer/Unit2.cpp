/*
 * Joins the page view and the page flow in one top-level window. A click travels from the view's
 * button through its action to a slot here and on to the flow, which has the window's showPage,
 * showMessage, ownerHandle and closeWindow to call back. FormCreate has to follow construction,
 * since it prepares the flow and enters the first page.
 */
#include "Unit2.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "ChildProcess.h"
#include "ElevationShield.h"
#include "tools.h"

std::uint32_t StartAndWait(const QString& file, const QString& parameters) {
    return platform::startAndWait(file.toStdString(), parameters.toStdString());
}

// For example, "task|C:\kit\driver.exe" runs C:\kit\driver.exe with /s. main lets this run before
// QApplication exists, so it must not need a window or the event loop.
std::uint32_t StartTaskProgram(const std::string& parameters) {
    const QString program =
        TextAfterSeparator(QString::fromStdString(parameters), QStringLiteral("|"));
    return StartAndWait(program, QStringLiteral("/s"));
}

// View is declared first because the control members copy its pointers and ImageListControl refers
// into it. Flow is initialised last, so the members it can reach through *this are already built.
TForm2::TForm2(const QString& programFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      View(new PageView(this)),
      PanelOben(View->PanelOben),
      Image1(View->Image1),
      Memo(View->Memo),
      PanelUnten(View->PanelUnten),
      Btnl(View->Btnl),
      btnm(View->btnm),
      btnr(View->btnr),
      ImageListControl(View->ImageListControl),
      ActnextPage(View->ActnextPage),
      ActPrevPage(View->ActPrevPage),
      actCancel(View->actCancel),
      ProgramFile(programFile),
      Flow(*this) {
    setFont(formFont());
    setFixedSize(ClientWidth, ClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The screen's origin is added because it need not be 0,0. On a 1920 x 1080 screen at 0,0
        // the window goes to 639,386, the half pixel being dropped.
        move(area.x() + (area.width() - ClientWidth) / 2,
             area.y() + (area.height() - ClientHeight) / 2);
    }
    connect(ActnextPage, &QAction::triggered, this, &TForm2::ActnextPageExecute);
    connect(ActPrevPage, &QAction::triggered, this, &TForm2::ActPrevPageExecute);
    connect(actCancel, &QAction::triggered, this, &TForm2::actCancelExecute);
}

TForm2::~TForm2() = default;

void TForm2::setMessageBox(TMessageBox show) {
    View->setMessageBox(std::move(show));
}

void TForm2::FormCreate() {
    // This opens the page script, so it must come before Page0 lays out a section.
    Flow.begin(ProgramFile);
    ShowElevationShield(btnr);
    Flow.Page0();
}

void TForm2::Page0() {
    Flow.Page0();
}

void TForm2::Page1() {
    Flow.Page1();
}

void TForm2::Page2() {
    Flow.Page2();
}

void TForm2::Page3() {
    Flow.Page3();
}

void TForm2::Page4() {
    Flow.Page4();
}

bool TForm2::usb_driver_installed() {
    return Flow.usb_driver_installed();
}

bool TForm2::Install_usb_driver() {
    return Flow.Install_usb_driver();
}

void TForm2::runProg(const QString& application, const QString& parameters, bool kitsOwnProgram,
                     const QString& workFolder) {
    Flow.runProg(application, parameters, kitsOwnProgram, workFolder);
}

bool TForm2::execDataTransfer() {
    return Flow.execDataTransfer();
}

void TForm2::configurePage(const QString& pagename) {
    Flow.configurePage(pagename);
}

void TForm2::ErrorPage(const QString& errortype) {
    Flow.ErrorPage(errortype);
}

void TForm2::showbuttons(bool bl, bool bm, bool br) {
    View->showbuttons(bl, bm, br);
}

void TForm2::enablebuttons(bool bl, bool bm, bool br) {
    View->enablebuttons(bl, bm, br);
}

QStringList TForm2::memoLines() const {
    return View->memoLines();
}

void TForm2::FormClose(QCloseEvent* event) {
    // Qt keeps the window open when its close event is not accepted.
    event->setAccepted(Flow.allowClose());
}

void TForm2::closeEvent(QCloseEvent* event) {
    FormClose(event);
}

void TForm2::ActnextPageExecute() {
    Flow.next();
}

void TForm2::ActPrevPageExecute() {
    Flow.back();
}

void TForm2::actCancelExecute() {
    Flow.cancel();
}

void TForm2::showPage(const PageScript& script, const QString& section, const QString& errortext) {
    // After a layout error the signal is left out, so a listener hears only of completed layouts.
    if (View->layOut(script, section, errortext)) {
        emit pageLaidOut(section);
    }
}

void TForm2::showMessage(const QString& text) {
    View->showMessage(QMessageBox::NoIcon, text);
}

std::uintptr_t TForm2::ownerHandle() {
    // winId creates the native window if there is none yet, so a handle exists even before the
    // window is shown.
    return static_cast<std::uintptr_t>(winId());
}

void TForm2::closeWindow() {
    // This passes through closeEvent, so the flow's allowClose still decides.
    close();
}
