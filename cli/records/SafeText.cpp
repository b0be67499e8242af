/*
 * Turns texts and numbers into visible text or single CSV fields, each function working on its
 * argument alone.
 */
#include "SafeText.h"

#include <QLocale>

namespace {

// Tests single UTF-16 units: the halves of a surrogate pair lie above 0x9f, so characters outside
// the BMP pass through whole.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

QString escapeOf(char16_t c) {
    switch (c) {
        case u'\t':
            return QStringLiteral("\\t");
        case u'\n':
            return QStringLiteral("\\n");
        case u'\r':
            return QStringLiteral("\\r");
        case 0x1b:
            return QStringLiteral("\\e");
        default:
            return QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
    }
}

}  // namespace

QString visibleText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (isControl(c.unicode())) {
            shown += escapeOf(c.unicode());
        } else {
            shown += c;
        }
    }
    return shown;
}

QString csvCell(const QString& text) {
    QString cell = text;
    // The apostrophe is set first so that it ends up inside the quotes: =1,2 becomes '=1,2 and
    // then "'=1,2".
    if (!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front())) {
        cell.prepend(QLatin1Char('\''));
    }
    if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
        cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n'))) {
        // Doubling comes before the outer quotes are added, or those would be doubled too.
        cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    }
    return cell;
}

QString csvNumber(double value) {
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}
