/*
 * Builds the wizard page's controls once, at fixed pixel positions, and then refills them from a
 * page-script section each time layOut runs. layOut sets the buttons first, then the text and
 * caption, and the picture last, as that is the one step that can report failure. The controls
 * keep their state between layouts, so a panel colour, button caption or picture that a section
 * leaves out stays as it was. Clicks go from each button to its action, which has no effect until
 * the view's holder connects to it.
 */
#include "PageView.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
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

using wizardlayout::UpperPanelHeight;
constexpr QRect toQRect(const wizardlayout::Rect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

// Each position is relative to the panel that holds the control, not to the window: btnm's y of 10
// lies at 229 + 10 = 239 in the window, as the lower panel starts at 307 - 78 = 229.
constexpr QRect MemoGeometry = toQRect(wizardlayout::Memo);
constexpr QRect BtnlGeometry = toQRect(wizardlayout::Btnl);
constexpr QRect BtnmGeometry = toQRect(wizardlayout::btnm);
constexpr QRect BtnrGeometry = toQRect(wizardlayout::btnr);
const QSize GlyphSize{24, 24};
// Room between the memo's edge and its text.
constexpr int MemoTextMargin = 2;

// The list is in order of preference. An empty result means that none is installed, and formFont
// then takes the system's general font.
QString firstInstalledFamily(const QStringList& families) {
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family)) {
            return family;
        }
    }
    return {};
}

// A TColor holds red in its lowest byte and blue in its third, the reverse of RRGGBB: 0x0000FF
// becomes pure red, and 0xFF8000 becomes red 0, green 128, blue 255.
QColor toQColor(TColor color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

}  // namespace

QFont formFont() {
    const QString family =
        firstInstalledFamily({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    QFont font =
        family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    // A pixel size keeps the text in step with the fixed pixel layout, where a point size would
    // vary with the screen's DPI.
    font.setPixelSize(11);
    return font;
}

QFont memoFont(int lines, int height, double scaleFactor, const FaceLookup& lookup) {
    QString family;
    for (const QString& candidate : {QStringLiteral("Courier"), QStringLiteral("Courier New"),
                                     QStringLiteral("Liberation Mono")}) {
        if (lookup(candidate)) {
            family = candidate;
            break;
        }
    }
    QFont font = family.isEmpty()
                     ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                     : QFont(ScalableFamily(family, scaleFactor, lookup, SystemStandIns()));
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(true);
    // A stand-in face may be taller than the designed one: every line must stay in view. Lines
    // are laid out at whole pixels, so each counts rounded up.
    for (int pixels = 16; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        // The memo leaves 188 - 2 * 2 = 184 pixels for ten lines, so a face 18.2 pixels high
        // counts as 19 and fails with 190, while one of 18 passes with 180. If no size fits, the
        // font stays at 7 px, the last size tried.
        if (std::ceil(QFontMetricsF(font).height()) * lines <= height) {
            break;
        }
    }
    return font;
}

// Members are initialised in the order the header declares them, so the panels must stay ahead of
// the controls they parent, and ImageListControl ahead of the actions that take their icons from
// it. Qt's parent ownership deletes the widgets and actions with the view.
PageView::PageView(QWidget* parent)
    : QWidget(parent),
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
      actCancel(new QAction(ImageListControl[2], QStringLiteral("&cancel"), this)) {
    setFont(formFont());
    setFixedSize(ClientWidth, ClientHeight);

    PanelOben->setGeometry(0, 0, ClientWidth, UpperPanelHeight);
    // Takes the panel's size, so the panel's geometry has to be set first.
    Image1->setGeometry(PanelOben->rect());
    Image1->setPicture(QImage(QStringLiteral(":/installer/background.jpg")));
    setUpMemo();

    PanelUnten->setGeometry(0, UpperPanelHeight, ClientWidth, LowerPanelHeight);
    // A plain child widget does not fill its background by itself; without this the colour that
    // setButtons puts in the palette would not show.
    PanelUnten->setAutoFillBackground(true);
    setUpButtons();

    // window() is looked up when a message is shown, not here, so the box belongs to the top-level
    // window the view has by then.
    Channel = [this](QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, window());
        box.exec();
    };
}

PageView::~PageView() = default;

// A box in the window colour in front of the picture: readable on any picture, and it neither
// takes the focus nor reacts to the mouse.
void PageView::setUpMemo() {
    Memo->setGeometry(MemoGeometry);
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setReadOnly(true);
    Memo->setTextInteractionFlags(Qt::NoTextInteraction);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setAttribute(Qt::WA_TransparentForMouseEvents);
    Memo->setContextMenuPolicy(Qt::NoContextMenu);
    // Wrapping would turn one long script line into several and upset the line count the font is
    // sized for.
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->document()->setDocumentMargin(MemoTextMargin);
    Memo->setFont(memoFont(MemoLines, MemoGeometry.height() - 2 * MemoTextMargin,
                           screen()->devicePixelRatio()));
    QPalette memoPalette = Memo->palette();
    // All three colour groups get the active colours, so the text looks the same when the window
    // loses the focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        memoPalette.setColor(group, QPalette::Base,
                             palette().color(QPalette::Active, QPalette::Window));
        memoPalette.setColor(group, QPalette::Text,
                             palette().color(QPalette::Active, QPalette::WindowText));
    }
    Memo->setPalette(memoPalette);
    Memo->raise();
}

void PageView::setUpButtons() {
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
}

// Copies the action's text and icon once. Captions that setButtons writes later change the button
// alone, and disabling a button blocks its clicks but leaves the action itself enabled.
void PageView::bindButton(QAbstractButton* button, QAction* action) {
    button->setText(action->text());
    button->setIcon(action->icon());
    button->setIconSize(GlyphSize);
    connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

void PageView::setMessageBox(MessageChannel show) {
    Channel = std::move(show);
}

void PageView::showMessage(QMessageBox::Icon icon, const QString& text) {
    // An empty channel drops the message; layOut still reports a picture error by returning false.
    if (Channel) {
        Channel(icon, text);
    }
}

bool PageView::layOut(const PageScript& script, const QString& section, const QString& errortext) {
    setButtons(script, section);
    setText(script, section, errortext);
    // The caption is the window's, also when the view is part of a larger one.
    window()->setWindowTitle(script.ReadString(section, pagescript::PageTitle, {}));
    // The text and buttons are already the new section's here, so after a failure they stand with
    // the previous picture.
    if (!setPicture(script, section)) {
        return false;
    }
    // Whoever holds the view may block right after this, so the page is painted now.
    Memo->show();
    // repaint paints before it returns, where update would wait for the event loop, which a
    // blocking caller does not reach. It has no effect while the window is hidden.
    window()->repaint();
    return true;
}

void PageView::setButtons(const PageScript& script, const QString& section) {
    const QString panelColor = script.ReadString(section, pagescript::PanelColorRGB, {});
    if (!panelColor.isEmpty()) {
        QPalette panelPalette = PanelUnten->palette();
        panelPalette.setColor(QPalette::Window, toQColor(ColorFromHtmlText(panelColor)));
        PanelUnten->setPalette(panelPalette);
    }

    Btnl->setText(script.ReadString(section, pagescript::ButtonLeftText, Btnl->text()));
    btnm->setText(script.ReadString(section, pagescript::ButtonMiddleText, btnm->text()));
    btnr->setText(script.ReadString(section, pagescript::ButtonRightText, btnr->text()));

    // A missing key counts as 1, so a button is shown and enabled unless the section says
    // otherwise. Another value, such as 0 or 2, hides or disables it.
    const auto isOne = [&](const QString& key) { return script.ReadInteger(section, key, 1) == 1; };
    const bool rightShown = isOne(pagescript::ButtonRightIsvisible);
    const bool middleShown = isOne(pagescript::ButtonMiddleIsvisible);
    const bool leftShown = isOne(pagescript::ButtonLeftIsvisible);
    showbuttons(leftShown, middleShown, rightShown);
    const bool rightEnabled = isOne(pagescript::ButtonRightIsEnabled);
    const bool middleEnabled = isOne(pagescript::ButtonMiddleIsEnabled);
    const bool leftEnabled = isOne(pagescript::ButtonLeftIsEnabled);
    enablebuttons(leftEnabled, middleEnabled, rightEnabled);
}

void PageView::setText(const PageScript& script, const QString& section, const QString& errortext) {
    QStringList memoLines;
    for (const QStringList& lines : textLines(script, section, errortext)) {
        memoLines += lines;
    }
    Memo->setPlainText(memoLines.join(QLatin1Char('\n')));
}

bool PageView::setPicture(const PageScript& script, const QString& section) {
    const QString picture =
        LocalPathFromScript(script.ReadString(section, pagescript::PagePicture, {}));
    // No picture named, or no such file, is not an error: the picture already shown stays and the
    // layout goes on. Only a file that exists but fails to load stops it.
    if (picture.isEmpty() || !QFileInfo(picture).isFile()) {
        return true;
    }
    const PagePicture loaded = LoadPagePicture(picture);
    if (!loaded.error.isEmpty()) {
        showMessage(QMessageBox::Critical, loaded.error);
        return false;
    }
    Image1->setPicture(loaded.image);
    return true;
}

QList<QStringList> PageView::textLines(const PageScript& script, const QString& section,
                                       const QString& errortext) {
    QList<QStringList> lines;
    for (int number = 1; number <= pagescript::PageLines; ++number) {
        // A missing key reads as an empty string but still adds its entry, so entry 0 is Line1 and
        // entry 9 is Line10 whatever the section leaves out.
        QString text = script.ReadString(section, pagescript::LineKey(number), {});
        text.replace(QLatin1String("{ERRORTEXT}"), errortext, Qt::CaseInsensitive);
        // Each script line ends in a line break, so that the error text's own make further lines.
        lines.append(TextToLines(text + QLatin1String("\r\n")));
    }
    return lines;
}

void PageView::showbuttons(bool bl, bool bm, bool br) {
    Btnl->setVisible(bl);
    btnm->setVisible(bm);
    btnr->setVisible(br);
}

void PageView::enablebuttons(bool bl, bool bm, bool br) {
    Btnl->setEnabled(bl);
    btnm->setEnabled(bm);
    btnr->setEnabled(br);
}

QStringList PageView::memoLines() const {
    // An empty memo gives one empty line, not an empty list.
    return Memo->toPlainText().split(QLatin1Char('\n'));
}
