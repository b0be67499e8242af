/*
 * Checks how text listing sockets becomes an ordered list of location and name pairs, and what is
 * reported when it is refused. Two tests pass text straight to parseSlots, with a file name that
 * serves only as the prefix of the error. The last one goes through readSlotsFile and real files
 * in a temporary directory, because line ends, encoding and a missing file matter there.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "SlotsFile.h"

namespace {

// Joins the whole list into one string, so a single comparison covers the count, the order and
// both fields of each entry.
QString names(const QList<SlotName>& named) {
    QStringList out;
    for (const SlotName& slot : named) {
        out << slot.location + u'=' + slot.name;
    }
    return out.join(u'|');
}

}  // namespace

TEST(SlotsFile, TakesTheSocketsInTheirOrder) {
    QList<SlotName> named;
    QString error;
    // Windows' locations hold "#"; a name may hold blanks, "=" and letters of any language.
    ASSERT_TRUE(parseSlots(QStringLiteral("named.txt"),
                           QStringLiteral("\uFEFF# bench 2, left to right\n"
                                          "  1-1.1 = left 1  \n"
                                          "\n"
                                          "PCIROOT(0)#PCI(1400)#USBROOT(0)-2.4=høyre = 2\n"),
                           &named, &error))
        << error.toStdString();
    // The byte order mark, the "#" line and the blank line leave no entry. Only the first "="
    // divides a line, so "...-2.4=høyre = 2" gives the name "høyre = 2", and blanks are trimmed at
    // the ends but kept inside.
    EXPECT_EQ(names(named),
              QStringLiteral("1-1.1=left 1|PCIROOT(0)#PCI(1400)#USBROOT(0)-2.4=høyre = 2"));
}

TEST(SlotsFile, RefusesWhatWouldDisagreeWithTheLabels) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1-1.1 left 1\n", "named.txt:1: not \"location = name\": 1-1.1 left 1"},
        {"# a\n1-1.1 =\n", "named.txt:2: a slot needs its socket's location and a name: 1-1.1 ="},
        {"= left 1\n", "named.txt:1: a slot needs its socket's location and a name: = left 1"},
        {"1-1.1 = a\n1-1.2 = b\n1-1.1 = c\n",
         "named.txt:3: location 1-1.1 again (first on line 1)"},
        {"1-1.1 = a\n1-1.2 = a\n", "named.txt:2: name \"a\" again (first on line 1)"},
    };
    for (const auto& c : cases) {
        // Starts with one entry, so a size of 1 after the refusal shows that the list was neither
        // cleared nor added to, even when earlier lines were good, as in the duplicate cases.
        QList<SlotName> named{{QStringLiteral("kept"), QStringLiteral("as it was")}};
        QString error;
        EXPECT_FALSE(
            parseSlots(QStringLiteral("named.txt"), QString::fromUtf8(c.text), &named, &error))
            << c.text;
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(named.size(), 1) << "a refused file leaves the named as they were";
    }
}

TEST(SlotsFile, ReadsAFileWithWindowsLineEndsAndRefusesOneNotUtf8OrMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the full path. The QFile closes as the lambda returns, so the bytes are on disk
    // before readSlotsFile opens the same path.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QList<SlotName> named;
    QString error;
    EXPECT_TRUE(readSlotsFile(write(QStringLiteral("crlf"), "1-1.1 = left 1\r\n1-1.2 = left 2\r\n"),
                              &named, &error))
        << error.toStdString();
    EXPECT_EQ(names(named), QStringLiteral("1-1.1=left 1|1-1.2=left 2"));

    // The byte F8 is "ø" in Latin-1 but can't occur in UTF-8.
    const QString latin1 = write(QStringLiteral("latin1"), "1-1.1 = h\xf8yre\n");
    EXPECT_FALSE(readSlotsFile(latin1, &named, &error));
    EXPECT_EQ(error, latin1 + QStringLiteral(": not UTF-8"));

    EXPECT_FALSE(readSlotsFile(dir.filePath(QStringLiteral("none")), &named, &error));
    // Checks just the path and the separator, leaving the wording of the reason open.
    EXPECT_TRUE(error.startsWith(dir.filePath(QStringLiteral("none")) + QStringLiteral(": ")))
        << error.toStdString();
}
