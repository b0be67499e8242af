/*
 * Works out which encoding a page script's bytes are in, turns them into text and tells where
 * another reader or the kit's build would fail on them. A byte-order mark decides first, then
 * whether there are bytes beyond ASCII, then the platform's rule for unmarked files.
 * ReadPageScript starts from that reading, replaces the text when a named encoding decodes it, and
 * notes why the build stops when it does. CheckScriptEncoding turns the result and the parsed
 * lines into at most one finding, so it needs the ScriptEncoding that ReadPageScript has
 * completed.
 */
#include "ScriptEncoding.h"

#include <QStringDecoder>

#include <algorithm>

#include "NamedEncoding.h"

#ifdef Q_OS_WIN
#include "SystemQueries.h"
#endif

namespace {

bool hasBytesBeyondAscii(const QByteArray& bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

bool hasLettersBeyondAscii(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
}

#ifdef Q_OS_WIN
// The page the wizard reads an unmarked script in. This program's own is UTF-8 by its manifest,
// so the system's is asked for.
QString systemPageName() {
    const unsigned page = platform::systemAnsiCodePage();
    // 65001 is the number Windows gives UTF-8. Pages 1250 to 1258 get their usual names, so 1252
    // becomes "Windows-1252", while 932 becomes "code page 932".
    if (page == 65001) {
        return QStringLiteral(
            "UTF-8 (this system's ANSI code page: its setting \"Use Unicode UTF-8\" is on)");
    }
    const QString name = page >= 1250 && page <= 1258 ? QStringLiteral("Windows-%1").arg(page)
                                                      : QStringLiteral("code page %1").arg(page);
    return name + QStringLiteral(" (this system's ANSI code page)");
}
#endif

// Upper case is applied before the prefix is joined, so the x stays small, and one digit is
// padded: 9 gives "0x09".
QString hexByte(unsigned char byte) {
    return QStringLiteral("0x") +
           QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

const QString BuildOption = QStringLiteral("-DTINDRA_PAGE_SCRIPT_ENCODING");

}  // namespace

// The last two fields stay empty here: whether the build stops is for ReadPageScript to fill in.
ScriptEncoding PageScriptEncoding(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        return {QStringLiteral("UTF-16LE with its byte-order mark"), true, true, {}, 0};
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return {QStringLiteral("UTF-16BE with its byte-order mark"), true, true, {}, 0};
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // The three bytes of the mark are themselves beyond ASCII, so they are skipped; otherwise
        // a pure ASCII script with a mark would count as holding such letters.
        return {QStringLiteral("UTF-8 with its byte-order mark"),
                true,
                hasBytesBeyondAscii(bytes.sliced(3)),
                {},
                0};
    }
    if (!hasBytesBeyondAscii(bytes)) {
        return {QStringLiteral("ASCII"), false, false, {}, 0};
    }
#ifdef Q_OS_WIN
    // Unmarked bytes are not tested for UTF-8 here: the system's page applies whatever they hold.
    return {systemPageName(), false, true, {}, 0};
#else
    // Stateless makes a sequence cut short at the end an error, instead of holding it back for a
    // next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Decoded only when taken as a string.
    const QString text = utf8.decode(bytes);
    return {utf8.hasError() ? QStringLiteral("Windows-1252 (it is not valid UTF-8)")
                            : QStringLiteral("UTF-8"),
            false,
            true,
            {},
            0};
#endif
}

std::optional<ByteNotUtf8> FirstByteNotUtf8(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size;) {
        const unsigned char lead = data[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The well-formed sequences: no overlong forms, no surrogates, nothing above U+10FFFF;
        // the second byte's range narrows for the leads that would allow them.
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 80 80 would be an overlong form, so the second byte starts at 0xA0; ED A0 80
            // would be the surrogate U+D800, so after ED it ends at 0x9F.
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 80 80 80 would be overlong, and F4 90 80 80 would be U+110000, one past the last
            // code point.
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        }
        // The size is checked before any following byte is read, which keeps the loop below inside
        // the data.
        bool wellFormed = length > 0 && at + length <= size;
        for (int k = 1; wellFormed && k < length; ++k) {
            const unsigned char next = data[at + k];
            wellFormed = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        }
        if (!wellFormed) {
            return ByteNotUtf8{int(bytes.left(at).count('\n')) + 1, lead};
        }
        at += length;
    }
    return std::nullopt;
}

// Starts with the wizard's own reading and keeps its text unless a named encoding decodes the
// bytes, so there is text to show even when the build would stop.
ScriptReading ReadPageScript(const QByteArray& bytes, const QString& namedEncoding) {
    ScriptReading reading{PageScriptEncoding(bytes), DecodePageScript(bytes), false};
    ScriptEncoding& encoding = reading.encoding;
    const bool utf8Mark = bytes.startsWith("\xEF\xBB\xBF");
    // A UTF-16 mark settles the encoding: the named one is not consulted and the UTF-8 test, which
    // 0xFF or 0xFE would fail at once, is skipped.
    if (encoding.marked && !utf8Mark) {
        return reading;
    }
    // A UTF-8 mark outranks a named encoding as well, but its bytes are still tested, since a mark
    // does not prove that the rest is UTF-8.
    if (utf8Mark || namedEncoding.isEmpty()) {
        if (const std::optional<ByteNotUtf8> fault = FirstByteNotUtf8(bytes)) {
            encoding.buildStopsAt = fault->line;
            encoding.buildStops = utf8Mark
                                      ? QStringLiteral(
                                            "byte %1 is not UTF-8, though the script begins with "
                                            "the UTF-8 byte-order mark: the Windows kit's build "
                                            "stops on it; save it as UTF-8")
                                            .arg(hexByte(fault->byte))
                                      : QStringLiteral(
                                            "byte %1 is not UTF-8: the Windows kit's build stops "
                                            "on it unless its encoding is named; name it (iconv's "
                                            "name, e.g. windows-1250) with %2=NAME for the build "
                                            "and --encoding NAME here, or save it as UTF-8")
                                            .arg(hexByte(fault->byte), BuildOption);
        }
        return reading;
    }
    const NamedDecoding decoding = DecodeNamedEncoding(bytes, namedEncoding);
    switch (decoding.result) {
        case NamedDecoding::Result::Decoded:
            reading.text = decoding.text;
            reading.converted = true;
            encoding.name = QStringLiteral("%1 (named with --encoding)").arg(namedEncoding);
            break;
        case NamedDecoding::Result::UnknownName:
            // buildStopsAt stays 0, since the fault lies in the name and not in a line of the
            // script.
            encoding.buildStops = QStringLiteral(
                                      "--encoding %1: this system knows no such "
                                      "encoding; the Windows kit's build stops on "
                                      "a name iconv does not know (`iconv -l` lists "
                                      "the names it knows)")
                                      .arg(namedEncoding);
            break;
        case NamedDecoding::Result::NotInThatEncoding:
            encoding.buildStopsAt = decoding.line;
            encoding.buildStops =
                QStringLiteral("not %1: %2; the Windows kit's build stops on it with %3=%1")
                    .arg(namedEncoding, decoding.reason, BuildOption);
            break;
    }
    return reading;
}

QList<PageFinding> CheckScriptEncoding(const ScriptEncoding& encoding,
                                       const QList<PageScriptLine>& lines) {
    QString section;
    if (!encoding.buildStops.isEmpty()) {
        for (const PageScriptLine& line : lines) {
            if (line.number > encoding.buildStopsAt) {
                break;
            }
            if (line.kind == PageScriptLine::Kind::Section) {
                section = line.name;
            }
        }
        return {
            {PageFinding::Severity::Error, section, encoding.buildStopsAt, encoding.buildStops}};
    }
    if (encoding.marked || !encoding.beyondAscii) {
        return {};
    }
    for (const PageScriptLine& line : lines) {
        if (line.kind == PageScriptLine::Kind::Section) {
            section = line.name;
        }
        // The section is updated before this test, so a header with such letters is reported under
        // its own name. Only names and values count.
        if (!hasLettersBeyondAscii(line.name) && !hasLettersBeyondAscii(line.value)) {
            continue;
        }
        return {{PageFinding::Severity::Warning, section, line.number,
                 QStringLiteral("read as %1, with letters beyond ASCII and no byte-order mark: on "
                                "Windows this reads in the user's code page, so users with "
                                "another one see other letters; save it as UTF-8 with its "
                                "byte-order mark (the Windows kit's build writes the kit's copy "
                                "as UTF-16)")
                     .arg(encoding.name)}};
    }
    // Reached when the bytes beyond ASCII lie in no line's name or value.
    return {};
}
