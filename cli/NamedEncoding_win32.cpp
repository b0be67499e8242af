#include "NamedEncoding.h"

#include <windows.h>

#include <QRegularExpression>

#include <string>

namespace {

// The Windows code page of an iconv name; 0 when there is none. Code pages go by number
// ("windows-1250", "CP1250", "IBM852"); the others by the names iconv gives them.
UINT codePage(const QString& name) {
    const QString lower = name.trimmed().toLower();
    static const QRegularExpression numbered(QStringLiteral("^(?:windows-|cp|ibm)(\\d+)$"));
    if (const QRegularExpressionMatch match = numbered.match(lower); match.hasMatch()) {
        return match.captured(1).toUInt();
    }
    static const QRegularExpression iso(QStringLiteral("^iso[-_]?8859-(\\d+)$"));
    if (const QRegularExpressionMatch match = iso.match(lower); match.hasMatch()) {
        return 28590 + match.captured(1).toUInt();
    }
    const struct {
        const char* name;
        UINT codePage;
    } named[] = {{"utf-8", CP_UTF8}, {"koi8-r", 20866}, {"koi8-u", 21866},   {"shift_jis", 932},
                 {"sjis", 932},      {"gbk", 936},      {"gb2312", 936},     {"big5", 950},
                 {"euc-kr", 51949},  {"euc-jp", 20932}, {"macintosh", 10000}};
    for (const auto& entry : named) {
        if (lower == QLatin1String(entry.name)) {
            return entry.codePage;
        }
    }
    return 0;
}

// The bytes as UTF-16 in the code page; false when one of them has no character there.
bool convert(UINT page, const char* bytes, int size, std::wstring& text) {
    text.clear();
    if (size == 0) {
        return true;
    }
    const int length = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (length == 0) {
        return false;
    }
    text.resize(std::size_t(length));
    return MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, size, text.data(), length) ==
           length;
}

}  // namespace

NamedDecoding DecodeNamedEncoding(const QByteArray& bytes, const QString& name) {
    const UINT page = codePage(name);
    if (page == 0 || !IsValidCodePage(page)) {
        return {NamedDecoding::Result::UnknownName, {}, 0, {}};
    }
    // Line by line, so that a byte that does not convert is named by its line: no code page
    // uses the line-end byte inside a character.
    NamedDecoding decoding;
    std::wstring text;
    int line = 1;
    for (qsizetype start = 0; start <= bytes.size(); ++line) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        if (!convert(page, bytes.constData() + start, int(end - start), text)) {
            decoding.result = NamedDecoding::Result::NotInThatEncoding;
            decoding.line = line;
            decoding.reason = QStringLiteral("a byte of this line does not convert");
            break;
        }
        decoding.text += QString::fromStdWString(text);
        if (end == bytes.size()) {
            break;
        }
        start = end;
    }
    return decoding;
}
