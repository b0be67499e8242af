#include "ScriptEncoding.h"

#include <QStringDecoder>

#include <algorithm>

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
    if (page == 65001) {
        return QStringLiteral(
            "UTF-8 (this system's ANSI code page: its setting \"Use Unicode UTF-8\" is on)");
    }
    const QString name = page >= 1250 && page <= 1258 ? QStringLiteral("Windows-%1").arg(page)
                                                      : QStringLiteral("code page %1").arg(page);
    return name + QStringLiteral(" (this system's ANSI code page)");
}
#endif

}  // namespace

ScriptEncoding PageScriptEncoding(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        return {QStringLiteral("UTF-16LE with its byte-order mark"), true, true};
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return {QStringLiteral("UTF-16BE with its byte-order mark"), true, true};
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return {QStringLiteral("UTF-8 with its byte-order mark"), true,
                hasBytesBeyondAscii(bytes.sliced(3))};
    }
    if (!hasBytesBeyondAscii(bytes)) {
        return {QStringLiteral("ASCII"), false, false};
    }
#ifdef Q_OS_WIN
    return {systemPageName(), false, true};
#else
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Decoded only when taken as a string.
    const QString text = utf8.decode(bytes);
    return {utf8.hasError() ? QStringLiteral("Windows-1252 (it is not valid UTF-8)")
                            : QStringLiteral("UTF-8"),
            false, true};
#endif
}

QList<PageFinding> CheckScriptEncoding(const ScriptEncoding& encoding,
                                       const QList<PageScriptLine>& lines) {
    if (encoding.marked || !encoding.beyondAscii) {
        return {};
    }
    QString section;
    for (const PageScriptLine& line : lines) {
        if (line.kind == PageScriptLine::Kind::Section) {
            section = line.name;
        }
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
    return {};
}
