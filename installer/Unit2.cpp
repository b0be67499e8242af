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
#include <QToolButton>

#include <cmath>

#include "HTMLColorConversions.h"
#include "PagePicture.h"
#include "PictureBox.h"
#include "tools.h"

namespace {

constexpr int UpperPanelHeight = TForm2::ClientHeight - TForm2::LowerPanelHeight;
const QRect MemoGeometry{9, 8, 464, 188};
const QRect BtnlGeometry{55, 11, 157, 51};
const QRect BtnmGeometry{247, 10, 157, 51};
const QRect BtnrGeometry{439, 10, 157, 51};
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

QString lineKey(int number) {
    return QStringLiteral("Line%1").arg(number);
}

}  // namespace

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
    configurePage(QStringLiteral("PageWelcome_noDriver"));
}

void TForm2::configurePage(const QString& pagename) {
    actpage = pagename;

    const QString panelColor = appini->ReadString(pagename, QStringLiteral("PanelColorRGB"), {});
    if (!panelColor.isEmpty()) {
        QPalette panelPalette = PanelUnten->palette();
        panelPalette.setColor(QPalette::Window, toQColor(ColorFromHtmlText(panelColor)));
        PanelUnten->setPalette(panelPalette);
    }

    Btnl->setText(appini->ReadString(pagename, QStringLiteral("ButtonLeftText"), Btnl->text()));
    btnm->setText(appini->ReadString(pagename, QStringLiteral("ButtonMiddleText"), btnm->text()));
    btnr->setText(appini->ReadString(pagename, QStringLiteral("ButtonRightText"), btnr->text()));

    const auto isOne = [&](const char* key) {
        return appini->ReadInteger(pagename, QLatin1String(key), 1) == 1;
    };
    const bool rightShown = isOne("ButtonRightIsvisible");
    const bool middleShown = isOne("ButtonMiddleIsvisible");
    const bool leftShown = isOne("ButtonLeftIsvisible");
    showbuttons(leftShown, middleShown, rightShown);
    const bool rightEnabled = isOne("ButtonRightIsEnabled");
    const bool middleEnabled = isOne("ButtonMiddleIsEnabled");
    const bool leftEnabled = isOne("ButtonLeftIsEnabled");
    enablebuttons(leftEnabled, middleEnabled, rightEnabled);

    // The memo's text as a whole, each line followed by a line break, so that the placeholder's
    // own line breaks become further lines.
    QString text;
    for (int line = 1; line <= MemoLines; ++line) {
        text += appini->ReadString(pagename, lineKey(line), {}) + QLatin1String("\r\n");
    }
    text.replace(QLatin1String("{ERRORTEXT}"), errortext, Qt::CaseInsensitive);
    Memo->setPlainText(TextToLines(text).join(QLatin1Char('\n')));

    setWindowTitle(appini->ReadString(pagename, QStringLiteral("PageTitle"), {}));

    const QString picture =
        LocalPathFromScript(appini->ReadString(pagename, QStringLiteral("PagePicture"), {}));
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
    if (canclose) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm2::closeEvent(QCloseEvent* event) {
    FormClose(event);
}

void TForm2::ActnextPageExecute() {}

void TForm2::ActPrevPageExecute() {}

void TForm2::actCancelExecute() {
    EndRequested = true;
    QCoreApplication::quit();
}
