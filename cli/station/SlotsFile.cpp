/*
 * Turns a slots file into a list of locations and names. readSlotsFile() loads and decodes the
 * bytes, then hands the text to parseSlots(), which checks it line by line and stops at the first
 * error.
 */
#include "SlotsFile.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

// Slots gather in a local list and reach `named` only after the last line has passed, so a failure
// leaves the caller's list as it was.
bool parseSlots(const QString& path, const QString& text, QList<SlotName>* named, QString* error) {
    QList<SlotName> read;
    QHash<QString, int> lineOfLocation;
    QHash<QString, int> lineOfName;
    const auto fail = [&](int line, const QString& what) {
        *error = QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(what);
        return false;
    };
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        const int number = i + 1;
        QString line = lines[i];
        // trimmed() does not take a byte order mark for white space; left in, it would hide a
        // leading "#" or become part of the first location.
        if (number == 1 && line.startsWith(QChar(0xFEFF))) {
            line.remove(0, 1);
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        // Only the first "=" splits the line: "1-1.1 = a=b" gives the location "1-1.1" and the
        // name "a=b".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            return fail(number, QStringLiteral("not \"location = name\": %1").arg(line));
        }
        const SlotName slot{line.left(equals).trimmed(), line.mid(equals + 1).trimmed()};
        if (slot.location.isEmpty() || slot.name.isEmpty()) {
            return fail(
                number,
                QStringLiteral("a slot needs its socket's location and a name: %1").arg(line));
        }
        if (const auto first = lineOfLocation.constFind(slot.location);
            first != lineOfLocation.cend()) {
            return fail(number, QStringLiteral("location %1 again (first on line %2)")
                                    .arg(slot.location)
                                    .arg(*first));
        }
        if (const auto first = lineOfName.constFind(slot.name); first != lineOfName.cend()) {
            return fail(
                number,
                QStringLiteral("name \"%1\" again (first on line %2)").arg(slot.name).arg(*first));
        }
        lineOfLocation.insert(slot.location, number);
        lineOfName.insert(slot.name, number);
        read << slot;
    }
    *named = read;
    return true;
}

bool readSlotsFile(const QString& path, QList<SlotName>* named, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Stateless, so a character cut off at the end of the file is an error and is not held back
    // for more input. The decoding runs when its result becomes a QString, so hasError() has to be
    // asked after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(file.readAll());
    if (utf8.hasError()) {
        *error = QStringLiteral("%1: not UTF-8").arg(path);
        return false;
    }
    return parseSlots(path, QString(text).remove(u'\r'), named, error);
}
