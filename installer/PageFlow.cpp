#include "PageFlow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>

#include "ChildProcess.h"
#include "EventLoopWait.h"
#include "FlasherFolder.h"
#include "InputBlocker.h"
#include "PageScriptNames.h"
#include "SerialDeviceMap.h"
#include "tools.h"

namespace {

constexpr int WinXPCode = 7;
constexpr int LastPage = 4;
// How often the wizard looks after a running child program: short enough that the window
// repaints promptly, long enough that the wait costs no noticeable processor time.
constexpr std::chrono::milliseconds ChildPollStep{25};

bool isBlankOrControl(QChar c) {
    return c.unicode() <= u' ';
}

// Blanks and control characters off both ends, the letters a to z in capitals.
QString trimmedInCapitals(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlankOrControl(text.at(first))) {
        ++first;
    }
    while (last > first && isBlankOrControl(text.at(last - 1))) {
        --last;
    }
    QString result = text.mid(first, last - first);
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - u'a' + u'A');
        }
    }
    return result;
}

// A result file's whole text: every line followed by a line break.
QString readResultText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text;
    for (const QString& line : TextToLines(DecodePageScript(file.readAll()))) {
        text += line + QLatin1String("\r\n");
    }
    return text;
}

}  // namespace

#ifdef Q_OS_WIN
const QString PageFlow::FlasherFileName = QStringLiteral("Tindra.exe");
#else
const QString PageFlow::FlasherFileName = QStringLiteral("Tindra");
#endif
const QString PageFlow::StatusFileName = QStringLiteral("status.dat");

PageFlow::PageFlow(Window& window) : Host(window) {}

PageFlow::~PageFlow() = default;

void PageFlow::begin(const QString& programFile) {
    const QString folder = QDir::toNativeSeparators(QFileInfo(programFile).absolutePath());
    MyPath = CollapseBackslashes(folder + QDir::separator());
    Script = std::make_unique<PageScript>(PageScriptPath(programFile));
    CanClose = true;
}

void PageFlow::Page0() {
    ActivePage = 0;
    configurePage(usb_driver_installed() ? pagescript::PageWelcome_withDriver
                                         : pagescript::PageWelcome_noDriver);
    Ops = WindowsVersionCode();
    Is64Bit = NativeIs64Bit();
    if (Ops < WinXPCode) {
        ErrorPage(pagescript::ErrorWinToOld);
    }
}

void PageFlow::Page1() {
    ActivePage = 1;
    configurePage(pagescript::Page1a);
    if (!usb_driver_installed()) {
        CanClose = false;
        Install_usb_driver();
        CanClose = true;
    }
    // Also over the installer's error page: what "Page1b" leaves unset stays from that page.
    configurePage(pagescript::Page1b);
}

void PageFlow::Page2() {
    ActivePage = 2;
    configurePage(pagescript::Page2);
    CanClose = true;
    // A count of 0 or below is one poll.
    int polls = Script->ReadInteger(pagescript::Page2, pagescript::Timeout_in_s,
                                    pagescript::DefaultTimeout_in_s);
    bool found = false;
    ++PollWaits;
    do {
        found = usb_driver_installed();
        waitOneSecondHandlingMessages();
        --polls;
    } while (!found && polls > 0);
    --PollWaits;
    if (found) {
        configurePage(pagescript::Page2b);
    } else {
        ErrorPage(pagescript::NoUSBDriver);
    }
    endWhenTheWaitsAreOver();
}

void PageFlow::Page3() {
    ActivePage = 3;
    configurePage(pagescript::Page3);
    // A pause that lets the user read the page. The window keeps painting and answering the
    // system meanwhile, but takes no input, then or later, and can no longer be closed.
    CanClose = false;
    {
        const InputBlocker noInput;
        waitOneSecondHandlingMessages();
    }
    if (execDataTransfer()) {
        Page4();
    }
}

void PageFlow::Page4() {
    ActivePage = 4;
    configurePage(pagescript::Page4);
    CanClose = true;
}

void PageFlow::enterPage(int page) {
    switch (page) {
        case 0:
            Page0();
            break;
        case 1:
            Page1();
            break;
        case 2:
            Page2();
            break;
        case 3:
            Page3();
            break;
        case 4:
            Page4();
            break;
        default:
            break;
    }
}

void PageFlow::next() {
    const QString nextpage =
        Script->ReadString(ActPage, pagescript::nextpage, {}).toUpper().trimmed();
    if (nextpage.isEmpty()) {
        if (ActivePage < LastPage) {
            enterPage(ActivePage + 1);
        }
        return;
    }
    for (int page = 1; page <= LastPage; ++page) {
        if (nextpage == pagescript::NextPageValue(page)) {
            enterPage(page);
            return;
        }
    }
    Host.showMessage(QStringLiteral("unknown nextpage:") + nextpage);
}

void PageFlow::back() {
    if (ActivePage > 0) {
        enterPage(ActivePage - 1);
    }
}

void PageFlow::cancel() {
    EndRequested = true;
    endWhenTheWaitsAreOver();
}

bool PageFlow::allowClose() {
    if (EndRequested && PollWaits == 0) {
        return true;
    }
    if (!CanClose) {
        return false;
    }
    if (PollWaits > 0) {
        CloseRequested = true;
        return false;
    }
    return true;
}

void PageFlow::waitOneSecondHandlingMessages() {
    // Not a nested QEventLoop::exec(): a quit asked for meanwhile would end that at once, and the
    // second must run to its end. The timer's handler wakes the wait at the deadline.
    bool elapsed = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&elapsed] {
        elapsed = true;
        wakeEventLoopWait();
    });
    timer.start(1000);
    waitInEventLoop([&elapsed] { return elapsed; });
}

void PageFlow::endWhenTheWaitsAreOver() {
    if (PollWaits > 0) {
        return;
    }
    if (EndRequested) {
        QCoreApplication::quit();
    }
    if (CloseRequested) {
        CloseRequested = false;
        Host.closeWindow();
    }
}

bool PageFlow::usb_driver_installed() {
    UsbComPort.clear();
    // A key that is present but empty is a pattern too, one that finds nothing.
    const QString pattern = Script->ReadString(pagescript::Public, pagescript::USBMODEMNAME,
                                               pagescript::DefaultUSBMODEMNAME);
    UsbComPort = QString::fromStdString(
        platform::findDevicePort(platform::listSerialDevices(), pattern.toStdString()));
    return !UsbComPort.isEmpty();
}

bool PageFlow::Install_usb_driver() {
    const QString name = Is64Bit ? Script->ReadString(pagescript::Public, pagescript::USBDRIVER64,
                                                      pagescript::DefaultUSBDRIVER64)
                                 : Script->ReadString(pagescript::Public, pagescript::USBDRIVER32,
                                                      pagescript::DefaultUSBDRIVER32);
    const QString installer = MyPath + LocalPathFromScript(name);
    // A file, not merely a name that exists: an empty name names the kit's own folder, which
    // the shell would open in a file window instead of installing anything.
    if (QFileInfo(installer).isFile()) {
        platform::setCurrentDirectory(MyPath.toStdString());
        runProg(installer, {});
    } else {
        ErrorPage(pagescript::missing_driver_file);
    }
    return false;
}

void PageFlow::runProg(const QString& application, const QString& parameters, bool kitsOwnProgram,
                       const QString& workFolder) {
    const std::string folder =
        QDir::toNativeSeparators(QFileInfo(application).absolutePath()).toStdString();
    platform::StartRequest request;
    request.file = application.toStdString();
    request.parameters = parameters.toStdString();
#ifdef Q_OS_WIN
    request.ownerWindow = Host.ownerHandle();
#endif
    // Named for the start as well: an elevated program does not reliably inherit the current
    // directory.
    request.startFolder = workFolder.isEmpty() ? folder : workFolder.toStdString();
    request.skipZoneCheck = kitsOwnProgram;
    platform::setCurrentDirectory(folder);
    const platform::StartResult started = platform::startProgram(request);
    if (!started.process) {
        return;
    }
    // The wizard takes no input until the program has ended, but keeps painting, so that no
    // desktop takes it for hung during a long update.
    const InputBlocker noInput;
    while (!started.process->waitFor(ChildPollStep)) {
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

bool PageFlow::execDataTransfer() {
    const QString flasher = MyPath + FlasherFileName;
    if (!QFileInfo::exists(flasher)) {
        ErrorPage(pagescript::missing_dataloader);
        return false;
    }
    if (UsbComPort.isEmpty()) {
        ErrorPage(pagescript::comport_not_found);
        return false;
    }
    // The flasher leaves its result where it runs, or in the user's own folder when that folder
    // takes no file from it. A result left by an earlier run in either place must not speak for
    // this one; one that cannot be removed would, so the flasher is not started then.
    const QString workFolder = FlasherWorkFolder(MyPath);
    const QString status = QDir(workFolder).filePath(StatusFileName);
    const QString userFolder = PerUserFlasherFolder();
    const QString userStatus =
        userFolder.isEmpty() ? QString() : QDir(userFolder).filePath(StatusFileName);
    for (const QString& file : {status, userStatus}) {
        if (!file.isEmpty() && !QFile::remove(file) && QFileInfo(file).exists()) {
            ErrorPage(pagescript::SoftwareLoader_no_responce);
            return false;
        }
    }
    // The flasher beside the wizard is the kit's own: the user chose to run the kit, so the
    // downloaded archive's zone mark must not prompt again (a refusal would read as no answer).
    runProg(flasher, UsbComPort.toUpper(), true, workFolder);
    const QString result = QFileInfo::exists(status) ? status : userStatus;
    if (result.isEmpty() || !QFileInfo::exists(result)) {
        ErrorPage(pagescript::SoftwareLoader_no_responce);
        return false;
    }
    const QString text = readResultText(result);
    if (trimmedInCapitals(text) == QLatin1String("OK")) {
        return true;
    }
    ErrorText = text;
    ErrorPage(pagescript::SoftwareLoader_not_ok);
    return false;
}

void PageFlow::configurePage(const QString& pagename) {
    ActPage = pagename;
    Host.showPage(*Script, pagename, ErrorText);
}

void PageFlow::ErrorPage(const QString& errortype) {
    CanClose = true;
    configurePage(errortype);
}
