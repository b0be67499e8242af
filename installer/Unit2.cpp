#include "Unit2.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cmath>

#include "ChildProcess.h"
#include "ElevationShield.h"
#include "EventLoopWait.h"
#include "FlasherFolder.h"
#include "HTMLColorConversions.h"
#include "InputBlocker.h"
#include "PagePicture.h"
#include "PageScriptNames.h"
#include "PictureBox.h"
#include "SerialDeviceMap.h"
#include "tools.h"

namespace {

constexpr int UpperPanelHeight = TForm2::ClientHeight - TForm2::LowerPanelHeight;
constexpr QRect toQRect(const wizardlayout::Rect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

constexpr QRect MemoGeometry = toQRect(wizardlayout::Memo);
constexpr QRect BtnlGeometry = toQRect(wizardlayout::Btnl);
constexpr QRect BtnmGeometry = toQRect(wizardlayout::btnm);
constexpr QRect BtnrGeometry = toQRect(wizardlayout::btnr);
const QSize GlyphSize{24, 24};
// Room between the memo's edge and its text.
constexpr int MemoTextMargin = 2;

QString firstInstalledFamily(const QStringList& families) {
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family)) {
            return family;
        }
    }
    return {};
}

QColor toQColor(TColor color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

constexpr int WinXPCode = 7;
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
const QString TForm2::FlasherFileName = QStringLiteral("Tindra.exe");
#else
const QString TForm2::FlasherFileName = QStringLiteral("Tindra");
#endif
const QString TForm2::StatusFileName = QStringLiteral("status.dat");

std::uint32_t StartAndWait(const QString& file, const QString& parameters) {
    return platform::startAndWait(file.toStdString(), parameters.toStdString());
}

std::uint32_t StartTaskProgram(const std::string& parameters) {
    const QString program =
        TextAfterSeparator(QString::fromStdString(parameters), QStringLiteral("|"));
    return StartAndWait(program, QStringLiteral("/s"));
}

QFont formFont() {
    const QString family =
        firstInstalledFamily({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    QFont font =
        family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    font.setPixelSize(11);
    return font;
}

QFont memoFont(int lines, int height) {
    const QString family =
        firstInstalledFamily({QStringLiteral("Courier"), QStringLiteral("Courier New"),
                              QStringLiteral("Liberation Mono")});
    QFont font =
        family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(true);
    // A stand-in face may be taller than the designed one: every line must stay in view. Lines
    // are laid out at whole pixels, so each counts rounded up.
    for (int pixels = 16; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (std::ceil(QFontMetricsF(font).height()) * lines <= height) {
            break;
        }
    }
    return font;
}

TForm2::TForm2(const QString& programFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      PanelOben(new QWidget(this)),
      Image1(new PictureBox(PanelOben)),
      Memo(new QPlainTextEdit(PanelOben)),
      PanelUnten(new QWidget(this)),
      Btnl(new QToolButton(PanelUnten)),
      btnm(new QToolButton(PanelUnten)),
      btnr(new QPushButton(PanelUnten)),
      ImageListControl{QIcon(QStringLiteral(":/installer/glyph-continue.png")),
                       QIcon(QStringLiteral(":/installer/glyph-back.png")),
                       QIcon(QStringLiteral(":/installer/glyph-cancel.png"))},
      ActnextPage(new QAction(ImageListControl[0], QStringLiteral("&continue"), this)),
      ActPrevPage(new QAction(ImageListControl[1], QStringLiteral("go &back"), this)),
      actCancel(new QAction(ImageListControl[2], QStringLiteral("&cancel"), this)),
      ProgramFile(programFile) {
    setFont(formFont());
    setFixedSize(ClientWidth, ClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - ClientWidth) / 2,
             area.y() + (area.height() - ClientHeight) / 2);
    }

    PanelOben->setGeometry(0, 0, ClientWidth, UpperPanelHeight);
    Image1->setGeometry(PanelOben->rect());
    Image1->setPicture(QImage(QStringLiteral(":/installer/background.jpg")));

    // A box in the window colour in front of the picture: readable on any picture, and it
    // neither takes the focus nor reacts to the mouse.
    Memo->setGeometry(MemoGeometry);
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setReadOnly(true);
    Memo->setTextInteractionFlags(Qt::NoTextInteraction);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setAttribute(Qt::WA_TransparentForMouseEvents);
    Memo->setContextMenuPolicy(Qt::NoContextMenu);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->document()->setDocumentMargin(MemoTextMargin);
    Memo->setFont(memoFont(MemoLines, MemoGeometry.height() - 2 * MemoTextMargin));
    QPalette memoPalette = Memo->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        memoPalette.setColor(group, QPalette::Base,
                             palette().color(QPalette::Active, QPalette::Window));
        memoPalette.setColor(group, QPalette::Text,
                             palette().color(QPalette::Active, QPalette::WindowText));
    }
    Memo->setPalette(memoPalette);
    Memo->raise();

    PanelUnten->setGeometry(0, UpperPanelHeight, ClientWidth, LowerPanelHeight);
    PanelUnten->setAutoFillBackground(true);

    Btnl->setGeometry(BtnlGeometry);
    btnm->setGeometry(BtnmGeometry);
    btnr->setGeometry(BtnrGeometry);
    for (QToolButton* speedButton : {Btnl, btnm}) {
        speedButton->setAutoRaise(true);
        speedButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        speedButton->setFocusPolicy(Qt::NoFocus);
    }
    btnr->setFlat(true);
    // Mirrored, the button draws its glyph to the right of its caption.
    btnr->setLayoutDirection(Qt::RightToLeft);
    bindButton(Btnl, ActPrevPage);
    bindButton(btnm, actCancel);
    bindButton(btnr, ActnextPage);

    connect(ActnextPage, &QAction::triggered, this, &TForm2::ActnextPageExecute);
    connect(ActPrevPage, &QAction::triggered, this, &TForm2::ActPrevPageExecute);
    connect(actCancel, &QAction::triggered, this, &TForm2::actCancelExecute);

    MessageBox = [this](QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
        box.exec();
    };
}

TForm2::~TForm2() = default;

void TForm2::bindButton(QAbstractButton* button, QAction* action) {
    button->setText(action->text());
    button->setIcon(action->icon());
    button->setIconSize(GlyphSize);
    connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

void TForm2::setMessageBox(TMessageBox show) {
    MessageBox = std::move(show);
}

void TForm2::showMessage(QMessageBox::Icon icon, const QString& text) {
    if (MessageBox) {
        MessageBox(icon, text);
    }
}

void TForm2::FormCreate() {
    const QString folder = QDir::toNativeSeparators(QFileInfo(ProgramFile).absolutePath());
    mypath = CollapseBackslashes(folder + QDir::separator());
    appini = std::make_unique<PageScript>(PageScriptPath(ProgramFile));
    canclose = true;
    ShowElevationShield(btnr);
    Page0();
}

void TForm2::Page0() {
    activePage = 0;
    configurePage(usb_driver_installed() ? pagescript::PageWelcome_withDriver
                                         : pagescript::PageWelcome_noDriver);
    ops = WindowsVersionCode();
    is64Bit = NativeIs64Bit();
    if (ops < WinXPCode) {
        ErrorPage(pagescript::ErrorWinToOld);
    }
}

void TForm2::Page1() {
    activePage = 1;
    configurePage(pagescript::Page1a);
    if (!usb_driver_installed()) {
        canclose = false;
        Install_usb_driver();
        canclose = true;
    }
    // Also over the installer's error page: what "Page1b" leaves unset stays from that page.
    configurePage(pagescript::Page1b);
}

void TForm2::Page2() {
    activePage = 2;
    configurePage(pagescript::Page2);
    canclose = true;
    // A count of 0 or below is one poll.
    int polls = appini->ReadInteger(pagescript::Page2, pagescript::Timeout_in_s,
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

void TForm2::Page3() {
    activePage = 3;
    configurePage(pagescript::Page3);
    // A pause that lets the user read the page; nothing is handled meanwhile.
    QThread::msleep(1000);
    canclose = false;
    if (execDataTransfer()) {
        Page4();
    }
}

void TForm2::Page4() {
    activePage = 4;
    configurePage(pagescript::Page4);
    canclose = true;
}

void TForm2::waitOneSecondHandlingMessages() {
    // Not a nested QEventLoop::exec(): a quit asked for meanwhile would end that at once, and the
    // second must run to its end. The timer's handler wakes the wait at the deadline.
    bool elapsed = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, [&elapsed] {
        elapsed = true;
        wakeEventLoopWait();
    });
    timer.start(1000);
    waitInEventLoop([&elapsed] { return elapsed; });
}

void TForm2::endWhenTheWaitsAreOver() {
    if (PollWaits > 0) {
        return;
    }
    if (EndRequested) {
        QCoreApplication::quit();
    }
    if (CloseRequested) {
        CloseRequested = false;
        close();
    }
}

bool TForm2::usb_driver_installed() {
    usbComPort.clear();
    // A key that is present but empty is a pattern too, one that finds nothing.
    const QString pattern = appini->ReadString(pagescript::Public, pagescript::USBMODEMNAME,
                                               pagescript::DefaultUSBMODEMNAME);
    usbComPort = QString::fromStdString(
        platform::findDevicePort(platform::listSerialDevices(), pattern.toStdString()));
    return !usbComPort.isEmpty();
}

bool TForm2::Install_usb_driver() {
    const QString name = is64Bit ? appini->ReadString(pagescript::Public, pagescript::USBDRIVER64,
                                                      pagescript::DefaultUSBDRIVER64)
                                 : appini->ReadString(pagescript::Public, pagescript::USBDRIVER32,
                                                      pagescript::DefaultUSBDRIVER32);
    const QString installer = mypath + LocalPathFromScript(name);
    // A file, not merely a name that exists: an empty name names the kit's own folder, which
    // the shell would open in a file window instead of installing anything.
    if (QFileInfo(installer).isFile()) {
        platform::setCurrentDirectory(mypath.toStdString());
        runProg(installer, {});
    } else {
        ErrorPage(pagescript::missing_driver_file);
    }
    return false;
}

void TForm2::runProg(const QString& application, const QString& parameters, bool kitsOwnProgram,
                     const QString& workFolder) {
    const std::string folder =
        QDir::toNativeSeparators(QFileInfo(application).absolutePath()).toStdString();
    platform::StartRequest request;
    request.file = application.toStdString();
    request.parameters = parameters.toStdString();
#ifdef Q_OS_WIN
    request.ownerWindow = static_cast<std::uintptr_t>(winId());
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

bool TForm2::execDataTransfer() {
    const QString flasher = mypath + FlasherFileName;
    if (!QFileInfo::exists(flasher)) {
        ErrorPage(pagescript::missing_dataloader);
        return false;
    }
    if (usbComPort.isEmpty()) {
        ErrorPage(pagescript::comport_not_found);
        return false;
    }
    // A result left by an earlier run must not speak for this one; one that cannot be removed
    // would, so the flasher is not started then.
    const QString workFolder = FlasherWorkFolder(mypath);
    const QString status = QDir(workFolder).filePath(StatusFileName);
    if (!QFile::remove(status) && QFileInfo(status).exists()) {
        ErrorPage(pagescript::SoftwareLoader_no_responce);
        return false;
    }
    // The flasher beside the wizard is the kit's own: the user chose to run the kit, so the
    // downloaded archive's zone mark must not prompt again (a refusal would read as no answer).
    runProg(flasher, usbComPort.toUpper(), true, workFolder);
    if (!QFileInfo::exists(status)) {
        ErrorPage(pagescript::SoftwareLoader_no_responce);
        return false;
    }
    const QString text = readResultText(status);
    if (trimmedInCapitals(text) == QLatin1String("OK")) {
        return true;
    }
    errortext = text;
    ErrorPage(pagescript::SoftwareLoader_not_ok);
    return false;
}

void TForm2::configurePage(const QString& pagename) {
    actpage = pagename;

    const QString panelColor = appini->ReadString(pagename, pagescript::PanelColorRGB, {});
    if (!panelColor.isEmpty()) {
        QPalette panelPalette = PanelUnten->palette();
        panelPalette.setColor(QPalette::Window, toQColor(ColorFromHtmlText(panelColor)));
        PanelUnten->setPalette(panelPalette);
    }

    Btnl->setText(appini->ReadString(pagename, pagescript::ButtonLeftText, Btnl->text()));
    btnm->setText(appini->ReadString(pagename, pagescript::ButtonMiddleText, btnm->text()));
    btnr->setText(appini->ReadString(pagename, pagescript::ButtonRightText, btnr->text()));

    const auto isOne = [&](const QString& key) {
        return appini->ReadInteger(pagename, key, 1) == 1;
    };
    const bool rightShown = isOne(pagescript::ButtonRightIsvisible);
    const bool middleShown = isOne(pagescript::ButtonMiddleIsvisible);
    const bool leftShown = isOne(pagescript::ButtonLeftIsvisible);
    showbuttons(leftShown, middleShown, rightShown);
    const bool rightEnabled = isOne(pagescript::ButtonRightIsEnabled);
    const bool middleEnabled = isOne(pagescript::ButtonMiddleIsEnabled);
    const bool leftEnabled = isOne(pagescript::ButtonLeftIsEnabled);
    enablebuttons(leftEnabled, middleEnabled, rightEnabled);

    QStringList memoLines;
    for (const QStringList& lines : pageTextLines(pagename)) {
        memoLines += lines;
    }
    Memo->setPlainText(memoLines.join(QLatin1Char('\n')));

    setWindowTitle(appini->ReadString(pagename, pagescript::PageTitle, {}));

    const QString picture =
        LocalPathFromScript(appini->ReadString(pagename, pagescript::PagePicture, {}));
    if (!picture.isEmpty() && QFileInfo(picture).isFile()) {
        const PagePicture loaded = LoadPagePicture(picture);
        if (!loaded.error.isEmpty()) {
            showMessage(QMessageBox::Critical, loaded.error);
            return;
        }
        Image1->setPicture(loaded.image);
    }

    // The flow may block right after this, so the page is painted now, not later.
    Memo->show();
    repaint();
    emit pageLaidOut(pagename);
}

QList<QStringList> TForm2::pageTextLines(const QString& pagename) const {
    QList<QStringList> lines;
    for (int number = 1; number <= pagescript::PageLines; ++number) {
        QString text = appini->ReadString(pagename, pagescript::LineKey(number), {});
        text.replace(QLatin1String("{ERRORTEXT}"), errortext, Qt::CaseInsensitive);
        // Each script line ends in a line break, so that the error text's own make further lines.
        lines.append(TextToLines(text + QLatin1String("\r\n")));
    }
    return lines;
}

void TForm2::ErrorPage(const QString& errortype) {
    canclose = true;
    configurePage(errortype);
}

void TForm2::showbuttons(bool bl, bool bm, bool br) {
    Btnl->setVisible(bl);
    btnm->setVisible(bm);
    btnr->setVisible(br);
}

void TForm2::enablebuttons(bool bl, bool bm, bool br) {
    Btnl->setEnabled(bl);
    btnm->setEnabled(bm);
    btnr->setEnabled(br);
}

QStringList TForm2::memoLines() const {
    return Memo->toPlainText().split(QLatin1Char('\n'));
}

void TForm2::FormClose(QCloseEvent* event) {
    if (EndRequested && PollWaits == 0) {
        event->accept();
        return;
    }
    if (!canclose) {
        event->ignore();
        return;
    }
    if (PollWaits > 0) {
        CloseRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TForm2::closeEvent(QCloseEvent* event) {
    FormClose(event);
}

void TForm2::ActnextPageExecute() {
    const QString nextpage =
        appini->ReadString(actpage, pagescript::nextpage, {}).toUpper().trimmed();
    if (nextpage.isEmpty()) {
        switch (activePage) {
            case 0:
                Page1();
                break;
            case 1:
                Page2();
                break;
            case 2:
                Page3();
                break;
            case 3:
                Page4();
                break;
            default:
                break;
        }
    } else if (nextpage == pagescript::NextPageValue(1)) {
        Page1();
    } else if (nextpage == pagescript::NextPageValue(2)) {
        Page2();
    } else if (nextpage == pagescript::NextPageValue(3)) {
        Page3();
    } else if (nextpage == pagescript::NextPageValue(4)) {
        Page4();
    } else {
        showMessage(QMessageBox::NoIcon, QStringLiteral("unknown nextpage:") + nextpage);
    }
}

void TForm2::ActPrevPageExecute() {
    switch (activePage) {
        case 1:
            Page0();
            break;
        case 2:
            Page1();
            break;
        case 3:
            Page2();
            break;
        case 4:
            Page3();
            break;
        default:
            break;
    }
}

void TForm2::actCancelExecute() {
    EndRequested = true;
    endWhenTheWaitsAreOver();
}
