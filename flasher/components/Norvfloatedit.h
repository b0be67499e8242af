#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>

#include "NotifyEvent.h"

class QKeyEvent;

// Single-line number field. Typing accepts only digits, one leading sign and one decimal comma;
// Enter checks the value against MinValue..MaxValue. SetFieldText fills it from a number or a
// text, tidied to a decimal comma without trailing zeros.
class TNorvFloatEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(float MinValue MEMBER MinValue)
    Q_PROPERTY(float MaxValue MEMBER MaxValue)
    Q_PROPERTY(QString FormatText MEMBER FormatText)
    Q_PROPERTY(bool TestEnabled MEMBER TestEnabled)

public:
    // Texts, formatted values and messages are cut to this many characters.
    static constexpr int FormatBufferLength = 127;

    explicit TNorvFloatEdit(QWidget* owner = nullptr);

    float MinValue = 0.0f;
    float MaxValue = 100.0f;
    // One printf conversion of a floating value (f, e or g with flags, width and precision);
    // anything else formats with the default.
    QString FormatText = QStringLiteral("%10.4f");
    bool TestEnabled = true;
    // Replaces the range message when assigned.
    TNotifyEvent OnRangeError;
    // Raised after every accepted change of the text.
    TNotifyEvent OnChange;
    // Shows an error; a modal critical message box unless replaced (tests and headless callers
    // replace it so that nothing waits for a click). Empty shows nothing.
    std::function<void(const QString& text, const QString& caption)> ShowError;

    // Range check of the current text; reports an empty field or a value out of range.
    bool testRange();
    // Reports a value out of range: OnRangeError if assigned, otherwise the range message.
    virtual void RangeError();

    void SetFieldText(const QString& text);
    void SetFieldText(float value);
    void SetFieldText(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Keeps a sign at the front only: a text with a sign further on reverts to the last one.
    void Change();
    // Tidies the format buffer: an empty buffer becomes "0.0"; after the decimal point, trailing
    // zeros go (one digit stays) and the point becomes a comma. Counts the leading blanks.
    void makeString();

private:
    void showFormatBuffer();

    QString LastText;
    QString FormatBuffer;
    int LeadingBlanks = 0;
};
