#include "Norvfloatedit.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QStringView>

#include <optional>

namespace {

const QString defaultFormat = QStringLiteral("%10.4f");
const QString errorCaption = QStringLiteral("Error");

bool isSign(QChar c) {
    return c == u'-' || c == u'+';
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Only typed characters are filtered; editing keys (backspace, delete), navigation, control
// characters and shortcuts keep the edit's own handling. The text decides, not the modifiers:
// AltGr arrives as Ctrl+Alt with the character in the text, and Meta does not keep the edit
// from inserting it. Only Ctrl without Alt makes a shortcut of a printable key.
bool isTypedCharacter(const QKeyEvent& event) {
    const QString typed = event.text();
    if (typed.isEmpty() || !typed.front().isPrint()) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    return !(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier);
}

// Digits always; one sign and one decimal comma. A full stop is never typed.
bool keyAccepted(const QString& typed, const QString& current) {
    if (typed.size() != 1) {
        return false;
    }
    const QChar c = typed.front();
    if (isAsciiDigit(c)) {
        return true;
    }
    if (isSign(c)) {
        return !current.contains(u'-') && !current.contains(u'+');
    }
    if (c == u',') {
        return !current.contains(u',');
    }
    return false;
}

// One conversion of a floating value among literal text and "%%"; any other conversion would
// read an argument that is not there.
bool isFloatFormat(const QString& format) {
    int conversions = 0;
    const qsizetype end = format.size();
    for (qsizetype i = 0; i < end; ++i) {
        if (format.at(i) != u'%') {
            continue;
        }
        ++i;
        if (i < end && format.at(i) == u'%') {
            continue;
        }
        while (i < end && QStringView(u"-+ #0").contains(format.at(i))) {
            ++i;
        }
        while (i < end && isAsciiDigit(format.at(i))) {
            ++i;
        }
        if (i < end && format.at(i) == u'.') {
            ++i;
            while (i < end && isAsciiDigit(format.at(i))) {
                ++i;
            }
        }
        if (i == end || !QStringView(u"fFeEgG").contains(format.at(i))) {
            return false;
        }
        ++conversions;
    }
    return conversions == 1;
}

// Typed text follows the locale. The field's own text for an empty value ("0.0") is in the C
// form, which a locale with a decimal comma does not read, so that form is the fallback.
std::optional<double> toNumber(const QString& text) {
    for (QLocale locale : {QLocale(), QLocale::c()}) {
        locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
        bool ok = false;
        const double value = locale.toDouble(text, &ok);
        if (ok) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

TNorvFloatEdit::TNorvFloatEdit(QWidget* owner)
    : QLineEdit(owner), ShowError([this](const QString& text, const QString& caption) {
          QMessageBox::critical(this, caption, text);
      }) {
    // Composed input would bypass the key filter; a number field needs none.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(this, &QLineEdit::textChanged, this, &TNorvFloatEdit::Change);
}

bool TNorvFloatEdit::testRange() {
    if (!TestEnabled) {
        return true;
    }
    if (text().isEmpty()) {
        if (ShowError) {
            ShowError(QStringLiteral("Empty field"), errorCaption);
        }
        return false;
    }
    const std::optional<double> value = toNumber(text());
    if (value && MinValue <= *value && *value <= MaxValue) {
        return true;
    }
    RangeError();
    return false;
}

void TNorvFloatEdit::RangeError() {
    if (OnRangeError) {
        OnRangeError(this);
        return;
    }
    FormatBuffer = QString::asprintf("Range error! Only values between %f and %f are valid",
                                     static_cast<double>(MinValue), static_cast<double>(MaxValue))
                       .left(FormatBufferLength);
    if (ShowError) {
        ShowError(FormatBuffer, errorCaption);
    }
}

void TNorvFloatEdit::SetFieldText(const QString& text) {
    FormatBuffer = text.left(FormatBufferLength);
    showFormatBuffer();
}

void TNorvFloatEdit::SetFieldText(float value) {
    const QString& format = isFloatFormat(FormatText) ? FormatText : defaultFormat;
    FormatBuffer = QString::asprintf(format.toUtf8().constData(), static_cast<double>(value))
                       .left(FormatBufferLength);
    showFormatBuffer();
}

void TNorvFloatEdit::SetFieldText(int value) {
    SetFieldText(static_cast<float>(value));
}

void TNorvFloatEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        testRange();
        return;
    }
    if (!isTypedCharacter(*event) || keyAccepted(event->text(), text())) {
        QLineEdit::keyPressEvent(event);
    }
}

void TNorvFloatEdit::Change() {
    // text() is read at every position: a revert replaces it, and the restored text runs this
    // handling once more on its own.
    for (qsizetype i = 1; i < text().size(); ++i) {
        if (isSign(text().at(i))) {
            setText(LastText);
        }
    }
    LastText = text();
    if (OnChange) {
        OnChange(this);
    }
}

void TNorvFloatEdit::makeString() {
    if (FormatBuffer.isEmpty()) {
        FormatBuffer = QStringLiteral("0.0");
        LeadingBlanks = 0;
        return;
    }
    LeadingBlanks = 0;
    while (LeadingBlanks < FormatBuffer.size() && FormatBuffer.at(LeadingBlanks) == u' ') {
        ++LeadingBlanks;
    }
    const qsizetype point = FormatBuffer.indexOf(u'.', LeadingBlanks + 1);
    if (point < 0) {
        return;
    }
    qsizetype end = FormatBuffer.size();
    while (end > point + 2 && FormatBuffer.at(end - 1) == u'0') {
        --end;
    }
    FormatBuffer.truncate(end);
    FormatBuffer[point] = u',';
}

void TNorvFloatEdit::showFormatBuffer() {
    makeString();
    setText(FormatBuffer.mid(LeadingBlanks));
}
