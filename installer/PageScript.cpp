#include "PageScript.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "HexDigit.h"
#include "SystemQueries.h"

namespace {

#ifndef Q_OS_WIN
// Windows-1252 from 0x80 to 0x9F; the five codes it leaves unassigned map to the control
// characters of the same number, as Windows maps them. Everything else equals Latin-1.
constexpr std::array<char16_t, 32> Cp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        text += (code >= 0x80 && code <= 0x9F) ? QChar(Cp1252High[code - 0x80]) : QChar(code);
    }
    return text;
}
#endif

// Blanks as the profile functions drop them around names and values.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v') ||
           c == QLatin1Char('\f') || c == QChar(0x1A);
}

QStringView trimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

QString valueFromRaw(QStringView raw) {
    QStringView value = trimBlanks(raw);
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        value = value.sliced(1, value.size() - 2);
    }
    if (value.size() > PageScript::MaxValueLength) {
        qsizetype cut = PageScript::MaxValueLength;
        // Never leave half of a character that needs two code units.
        if (value.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        value = value.first(cut);
    }
    return value.toString();
}

// Line by line, as the text was written: a line ends at CR, LF or CR LF. Lines are numbered from
// 1, as an editor counts them.
template <typename Visit>
void forEachLine(QStringView text, Visit visit) {
    qsizetype start = 0;
    int number = 1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i) == QLatin1Char('\r') ||
            text.at(i) == QLatin1Char('\n')) {
            if (!visit(text.sliced(start, i - start), number++)) {
                return;
            }
            if (i + 1 < text.size() && text.at(i) == QLatin1Char('\r') &&
                text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
}

// What the reader makes of one line; the value stays raw, since only a wanted key needs it.
struct LineView {
    PageScriptLine::Kind kind = PageScriptLine::Kind::Other;
    QStringView name;
    QStringView rawValue;
};

LineView viewLine(QStringView rawLine) {
    const QStringView line = trimBlanks(rawLine);
    if (line.isEmpty()) {
        return {PageScriptLine::Kind::Blank, {}, {}};
    }
    if (line.startsWith(QLatin1Char('['))) {
        qsizetype close = line.indexOf(QLatin1Char(']'));
        if (close < 0) {
            close = line.size();
        }
        return {PageScriptLine::Kind::Section, trimBlanks(line.sliced(1, close - 1)), {}};
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return {PageScriptLine::Kind::Other, line, {}};
    }
    return {PageScriptLine::Kind::Key, trimBlanks(line.first(equals)), line.sliced(equals + 1)};
}

std::optional<QString> findValue(QStringView text, const QString& section, const QString& ident) {
    enum class Where { Before, Inside } where = Where::Before;
    std::optional<QString> found;
    forEachLine(text, [&](QStringView rawLine, int) {
        const LineView line = viewLine(rawLine);
        if (line.kind == PageScriptLine::Kind::Section) {
            if (where == Where::Inside) {
                // Only the first section of a name counts.
                return false;
            }
            if (line.name.compare(section, Qt::CaseInsensitive) == 0) {
                where = Where::Inside;
            }
            return true;
        }
        if (where != Where::Inside || line.kind != PageScriptLine::Kind::Key ||
            line.name.compare(ident, Qt::CaseInsensitive) != 0) {
            return true;
        }
        found = valueFromRaw(line.rawValue);
        return false;
    });
    return found;
}

// Up to 32 bits of hexadecimal digits, taken as a signed 32-bit integer: "$FFFFFFFF" is -1.
std::optional<int> parseHex(QStringView digits) {
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<quint64>(digit);
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<int>(static_cast<quint32>(value));
}

std::optional<int> parseDecimal(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.sliced(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
        if (value > qint64{1} << 31) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

PageScript::PageScript(QString fileName) : File(std::move(fileName)) {}

std::optional<QString> PageScript::Value(const QString& section, const QString& ident) const {
    QFile file(File);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return findValue(DecodePageScript(file.readAll()), section, ident);
}

QString PageScript::ReadString(const QString& section, const QString& ident,
                               const QString& fallback) const {
    return Value(section, ident).value_or(fallback);
}

int PageScript::ReadInteger(const QString& section, const QString& ident, int fallback) const {
    return ParseProfileInteger(ReadString(section, ident, QString())).value_or(fallback);
}

QList<PageScriptLine> PageScriptLines(const QString& text) {
    QList<PageScriptLine> lines;
    forEachLine(text, [&lines](QStringView rawLine, int number) {
        const LineView view = viewLine(rawLine);
        lines.append(
            {view.kind, number, view.name.toString(),
             view.kind == PageScriptLine::Kind::Key ? valueFromRaw(view.rawValue) : QString()});
        return true;
    });
    return lines;
}

QString DecodePageScript(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.sliced(2));
    }
#ifdef Q_OS_WIN
    // Read in the ANSI code page, the UTF-8 mark would put three stray characters in front of
    // the first line: a script that carries it is plainly UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QStringDecoder(QStringConverter::Utf8).decode(bytes.sliced(3));
    }
    return QString::fromStdWString(
        platform::ansiText(std::string_view(bytes.data(), bytes.size())));
#else
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder drops a leading byte-order mark.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return decodeWindows1252(bytes);
#endif
}

std::optional<int> ParseProfileInteger(const QString& text) {
    if (text.size() > 2 && text.at(0) == QLatin1Char('0') &&
        (text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X'))) {
        return parseHex(QStringView(text).sliced(2));
    }
    if (text.startsWith(QLatin1Char('$'))) {
        return parseHex(QStringView(text).sliced(1));
    }
    return parseDecimal(text);
}

QString ReplaceFirstExeByIni(const QString& programPath) {
    QString path = programPath;
    // Only the program's own name: a folder named like a program ("fw.exe", as a download
    // folder named after the archive may be) leaves the path alone.
    const qsizetype nameStart =
        std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                  path.lastIndexOf(QLatin1Char(':'))}) +
        1;
    const qsizetype at = path.indexOf(QLatin1String(".exe"), nameStart, Qt::CaseInsensitive);
    if (at >= 0) {
        path.replace(at, 4, QLatin1String(".ini"));
    }
    return path;
}

QString PageScriptPath(const QString& programPath) {
#ifdef Q_OS_WIN
    return ReplaceFirstExeByIni(programPath);
#else
    return programPath + QLatin1String(".ini");
#endif
}
