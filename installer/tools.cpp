/*
 * Thin wrappers that pass system queries on to the platform layer, and text helpers that work on
 * copies, leaving the caller's strings unchanged.
 */
#include "tools.h"

#include "SystemQueries.h"

int WindowsVersionCode() {
    return platform::windowsVersionCode(platform::osVersion());
}

bool NativeIs64Bit() {
    return platform::nativeMachineIsX64();
}

QString CollapseBackslashes(const QString& path) {
    const QString one = QStringLiteral("\\");
    const QString two = QStringLiteral("\\\\");
    QString result = path;
    result.replace(QStringLiteral("\\\\\\"), two);
    if (!result.startsWith(two)) {
        return result.replace(two, one);
    }
    // The first backslash is set aside so that the leading pair survives: four leading ones are
    // three by now, and the last two of those collapse, leaving two.
    return one + result.mid(1).replace(two, one);
}

QString TextAfterSeparator(const QString& text, const QString& separator) {
    const qsizetype at = text.indexOf(separator);
    if (at < 0) {
        return {};
    }
    return text.mid(at + separator.size());
}

QString LocalPathFromScript(const QString& path) {
#ifdef Q_OS_WIN
    return path;
#else
    QString local = path;
    return local.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
}

QStringList TextToLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        lines << text.mid(start, i - start);
        // CR LF counts as one break; without the skip, "a\r\nb" would give an empty line between
        // "a" and "b".
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        start = i + 1;
    }
    // After a final break start equals size, so "a\n" gives just "a".
    if (start < size) {
        lines << text.mid(start);
    }
    return lines;
}
