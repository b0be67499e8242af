// The wizard's parsers under any input: the page script reader, the colour text, the command-line
// splitting and the joining of the elevated-task mode's arguments.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "FuzzChecks.h"
#include "HTMLColorConversions.h"
#include "PageScript.h"
#include "RunElevatedSupport.h"

namespace fuzz {
namespace {

// The script file the reader is given: one per process, in a folder removed when it ends. It is
// written for every input, so it lives in memory where the system offers a folder for that: on a
// busy disk the writes alone cut the run to a few hundred inputs a second.
QString scriptPath() {
    static const QTemporaryDir folder(
        QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/page-script-XXXXXX")
            : QDir::temp().filePath(QStringLiteral("page-script-XXXXXX")));
    require(folder.isValid(), "a scratch folder for the script file");
    return folder.filePath(QStringLiteral("installer.ini"));
}

void writeScript(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    require(
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
        "the script file is written");
}

bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QString swappedCase(const QString& text) {
    QString swapped = text;
    for (QChar& c : swapped) {
        c = c.isUpper() ? c.toLower() : c.toUpper();
    }
    return swapped;
}

// Printable ASCII from any bytes, with the characters that `forbidden` lists replaced by '_'.
QString printable(QByteArrayView bytes, const char* forbidden) {
    QString text;
    for (const char byte : bytes) {
        char c = static_cast<char>(' ' + static_cast<unsigned char>(byte) % 95);
        if (std::strchr(forbidden, c) != nullptr) {
            c = '_';
        }
        text += QLatin1Char(c);
    }
    return text;
}

// A decimal integer as an independent reader takes it: optional sign, digits only, 32 bits.
std::optional<int> plainDecimal(const QString& text) {
    if (!isAscii(text)) {
        return std::nullopt;
    }
    std::string digits = text.toStdString();
    if (!digits.empty() && digits.front() == '+') {
        digits.erase(0, 1);
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    if (digits.empty() || digits == "-") {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value < INT32_MIN ||
        value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

void checkInteger(const QString& text) {
    const std::optional<int> value = ParseProfileInteger(text);
    const bool hexForm =
        text.startsWith(QLatin1Char('$')) ||
        (text.size() > 2 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive));
    if (!hexForm) {
        require(value == plainDecimal(text),
                "a decimal integer reads as an independent reader has it");
    }
    if (!value) {
        return;
    }
    const auto bits = static_cast<quint32>(*value);
    for (const QString& form :
         {QString::number(*value), QStringLiteral("0x") + QString::number(bits, 16),
          QStringLiteral("$") + QString::number(bits, 16).toUpper()}) {
        require(ParseProfileInteger(form) == value, "an integer written out reads back the same");
    }
}

// Standard Windows quoting of one argument: in quotes, backslashes doubled before a quote and at
// the end, quotes escaped with a backslash.
std::string quotedArgument(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

// Whether the mode's joining, a blank-holding argument in quotes with its quotes doubled, gives an
// argument back unchanged when the text is split again. It cannot for an empty argument, one with
// a tab, a quote in one without blanks (the quote would act), or a backslash in front of a quote
// or at the end of one in quotes (the backslash would escape the quote).
bool survivesJoining(const std::string& argument) {
    if (argument.empty() || argument.find('\t') != std::string::npos) {
        return false;
    }
    if (argument.find(' ') == std::string::npos) {
        return argument.find('"') == std::string::npos;
    }
    return argument.back() != '\\' && argument.find("\\\"") == std::string::npos;
}

}  // namespace

void pageScript(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return;
    }
    // Two length bytes, then the section and key asked for, then the file.
    const std::size_t sectionLength = std::min<std::size_t>(data[0] % 32, size - 2);
    const std::size_t keyLength = std::min<std::size_t>(data[1] % 32, size - 2 - sectionLength);
    const char* text = reinterpret_cast<const char*>(data) + 2;
    const QByteArray sectionBytes(text, static_cast<qsizetype>(sectionLength));
    const QByteArray keyBytes(text + sectionLength, static_cast<qsizetype>(keyLength));
    const QByteArray file(text + sectionLength + keyLength,
                          static_cast<qsizetype>(size - 2 - sectionLength - keyLength));
    const QString section = QString::fromUtf8(sectionBytes);
    const QString key = QString::fromUtf8(keyBytes);

    const QString path = scriptPath();
    writeScript(path, file);
    const PageScript script(path);
    const std::optional<QString> value = script.Value(section, key);
    if (value) {
        require(value->size() <= PageScript::MaxValueLength, "a value is cut to its length");
        require(!value->contains(QLatin1Char('\r')) && !value->contains(QLatin1Char('\n')),
                "a value ends at its line's end");
        checkInteger(*value);
    }
    if (isAscii(section) && isAscii(key)) {
        require(script.Value(swappedCase(section), swappedCase(key)) == value,
                "section and key names match in any letter case");
    }

    // The file behind a first section that holds the key: the first section and key of a name
    // win, whatever the rest of the file says, and the quotes around the value go.
    const QString name = printable(sectionBytes, "[]").trimmed();
    const QString ident = printable(keyBytes, "[=").trimmed();
    if (name.isEmpty() || ident.isEmpty()) {
        return;
    }
    const QString known = printable(file.first(std::min<qsizetype>(file.size(), 40)), "\"");
    const QByteArray head =
        QStringLiteral("[ %1 ]\r\n %2\t= \"%3\" \n").arg(name, ident, known).toUtf8();
    writeScript(path, head + file);
    require(script.Value(name.toUpper(), ident.toLower()) == known,
            "the first key of the first section of a name is the one read");
}

void htmlColor(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    // The first byte picks how the rest becomes text: UTF-8, or UTF-16 code units as they are
    // (lone surrogates included).
    const char* rest = reinterpret_cast<const char*>(data) + 1;
    const std::size_t restSize = size - 1;
    QString text;
    if (data[0] & 1) {
        std::vector<char16_t> units(restSize / 2);
        if (!units.empty()) {
            std::memcpy(units.data(), rest, units.size() * 2);
        }
        text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    } else {
        text = QString::fromUtf8(rest, static_cast<qsizetype>(restSize));
    }

    const TColor color = ColorFromHtmlText(text);
    require(color <= 0xFFFFFF, "a colour's top byte is zero");
    const QString digits = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    if (digits.size() >= 6 && isAscii(digits.first(6))) {
        const std::string six = digits.first(6).toStdString();
        unsigned rgb = 0;
        const auto [end, error] = std::from_chars(six.data(), six.data() + 6, rgb, 16);
        if (error == std::errc{} && end == six.data() + 6 && six.front() != '-' &&
            six.front() != '+') {
            const TColor expected = (rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
            require(color == expected, "six digits are red, green and blue, web order");
        }
    }

    // A colour written out reads back the same, in either letter case, with or without '#'.
    if (restSize >= 3) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
        const TColor written = byte(0) | byte(1) << 8 | byte(2) << 16;
        char form[8];
        std::snprintf(form, sizeof form, (data[0] & 2) ? "#%02X%02X%02X" : "%02x%02x%02x", byte(0),
                      byte(1), byte(2));
        require(ColorFromHtmlText(QString::fromLatin1(form)) == written,
                "a colour written as digits reads back");
    }

    // Every name of the table in a letter case the input picks.
    const QStringList names = HtmlColorNames();
    const QString& name = names.at(data[0] % names.size());
    QString mixed = name;
    for (qsizetype i = 0; i < mixed.size(); ++i) {
        if (i < static_cast<qsizetype>(restSize) && (rest[i] & 1)) {
            mixed[i] = mixed[i].toUpper();
        }
    }
    const TColor named = ColorFromHtmlName(name);
    require(ColorFromHtmlText(mixed) == named, "a colour name reads in any letter case");
}

void commandLine(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> arguments = platform::splitArguments(text);

    std::size_t total = 0;
    for (const std::string& argument : arguments) {
        total += argument.size();
    }
    require(total <= text.size(), "splitting never makes characters");

    // Without quotes, the arguments are the runs between blanks and tabs, backslashes and all.
    if (text.find('"') == std::string_view::npos) {
        std::vector<std::string> runs;
        std::size_t start = 0;
        while ((start = text.find_first_not_of(" \t", start)) != std::string_view::npos) {
            const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
            runs.emplace_back(text.substr(start, end - start));
            start = end;
        }
        require(arguments == runs, "without quotes, arguments are the runs between blanks");
    }

    // The arguments quoted the standard way split into the same arguments again.
    std::string line;
    for (const std::string& argument : arguments) {
        line += quotedArgument(argument) + (size > 0 && (data[0] & 1) ? "\t" : " ");
    }
    require(platform::splitArguments(line) == arguments,
            "quoted arguments split back into themselves");
}

void elevatedArguments(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    // The rest of the input, split at zero bytes, is the argument list; the first byte says
    // where the switch goes and how it is written.
    std::vector<std::string> arguments;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('\0', start), rest.size());
        arguments.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    std::string marker(RunElevatedSupport::Marker);
    if (data[0] & 0x80) {
        std::transform(marker.begin(), marker.end(), marker.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    }
    const std::string switchArgument = (data[0] & 0x40 ? "-" : "/") + marker;
    std::vector<std::string> withSwitch = arguments;
    const std::size_t at = 1 + data[0] % 8 % arguments.size();
    withSwitch.insert(withSwitch.begin() + static_cast<std::ptrdiff_t>(at), switchArgument);

    const std::string joined = RunElevatedSupport::ArgumentsWithoutSwitch(arguments);
    require(RunElevatedSupport::HasElevatedTaskSwitch(withSwitch), "the switch is found");
    require(RunElevatedSupport::ArgumentsWithoutSwitch(withSwitch) == joined,
            "the switch leaves no trace in the arguments");
    require(joined.empty() || (joined.front() != ' ' && joined.back() != ' '),
            "no blank at either end");

    // Where the joining can keep them apart, splitting the text gives the arguments back.
    std::vector<std::string> fromFirst{std::string()};
    fromFirst.insert(fromFirst.end(), arguments.begin(), arguments.end());
    if (std::all_of(arguments.begin(), arguments.end(), survivesJoining) &&
        !RunElevatedSupport::HasElevatedTaskSwitch(fromFirst)) {
        require(platform::splitArguments(joined) == arguments,
                "the joined arguments split into the arguments");
    }
}

}  // namespace fuzz
