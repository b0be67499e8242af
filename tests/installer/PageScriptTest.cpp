/*
 * Writes small scripts into a temporary folder and checks what `PageScript` reads back from them,
 * from raw bytes through decoding, sections and keys to text and integers. The crafted script
 * feeds both the text and the integer tests, so an edit to one of its lines can change what either
 * expects. The line splitter and the path rule are checked on plain strings, without a file. Each
 * lookup passes its own default, and most checks choose one that no stored value equals, so a
 * default can be told from a value that was read.
 */
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "PageScript.h"
#include "Printers.h"

namespace {

// Longer than the 2047 characters that `ReadString` is expected to return, so the "Long" case
// shows the cut: 3000 go in, the first 2047 come out.
const QString LongValue = QString(3000, QLatin1Char('x'));

// Written as a kit maker would: CRLF lines, blanks around names and values, comments,
// duplicates. Keys ending in "Int" are read as integers.
QString craftedScript() {
    // Order matters here. "Orphan" has to stand before the first header, "Dup" before "DUP", and
    // "[ Page2 ]" before "[page2]", because the tests expect the first match to win without regard
    // to case. "[Last]" switches to bare LF line ends, and "[Open" lacks its bracket yet is still
    // expected to open a section.
    return QStringLiteral(
               "; page script\r\n"
               "Orphan=outside any section\r\n"
               "[public]\r\n"
               "USBMODEMNAME = SILABSER   \r\n"
               "  usbdriver64\t=\tdrivers\\setup64.exe\r\n"
               "Empty=\r\n"
               "Blanks=    \r\n"
               "Quoted=  \"  inner blanks stay  \"  \r\n"
               "Single='single'\r\n"
               "Mixed=\"mixed'\r\n"
               "OpenOnly=\"left\r\n"
               "Quote=\"\r\n"
               "EmptyQuotes=''\r\n"
               "Equals=a=b\r\n"
               "Accents=Grüße, café, 5 €\r\n"
               "NoEqualsSign\r\n"
               "Long=") +
           LongValue +
           QStringLiteral(
               "\r\n"
               "Dup=first\r\n"
               "DUP=second\r\n"
               "[ Page2 ]\r\n"
               "Timeout_in_s=3\r\n"
               "HexInt=0x1F\r\n"
               "HexUpperInt=0X1f\r\n"
               "DollarInt=$10\r\n"
               "AllBitsInt=$FFFFFFFF\r\n"
               "TooWideInt=0x100000000\r\n"
               "BareHexInt=0x\r\n"
               "BareDollarInt=$\r\n"
               "ZeroXInt=0x0\r\n"
               "NegativeInt=-12\r\n"
               "PlusInt=+7\r\n"
               "PaddedInt=   42   \r\n"
               "QuotedInt=\"5\"\r\n"
               "TrailingInt=42abc\r\n"
               "YesInt=yes\r\n"
               "EmptyInt=\r\n"
               "SignOnlyInt=-\r\n"
               "MaxInt=2147483647\r\n"
               "MinInt=-2147483648\r\n"
               "OverInt=2147483648\r\n"
               "BlankInsideInt=1 2\r\n"
               "[page2]\r\n"
               "Timeout_in_s=99\r\n"
               "OnlyInSecond=x\r\n"
               "[Last]\n"
               "Unix=lf only\n"
               "[Open\r\n"
               "Key=open section\r\n");
}

// Each test gets a new fixture and so a new folder, which lets several tests use the name
// "kit.ini" without seeing each other's file.
class PageScriptTest : public testing::Test {
protected:
    // Replaces a file of the same name, since `WriteOnly` truncates it; the re-read test relies on
    // that. The bytes reach the disk when `file` is destroyed on return, so a caller can read the
    // path at once. The check is `EXPECT_TRUE` because the `ASSERT_` macros need a function
    // returning void.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Deletes the folder and the scripts in it when the fixture is destroyed.
    QTemporaryDir Dir;
};

TEST_F(PageScriptTest, ReadsByThePrivateProfileRules) {
    const PageScript script(write("kit.ini", craftedScript().toUtf8()));
    // Tells a missing key from an empty one: "Empty=" has to give an empty string, while
    // "NoEqualsSign" has to give this text.
    const QString none = QStringLiteral("<default>");
    // Blanks around a value go first, then one pair of matching quotes, so "Quoted" keeps its
    // inner blanks while "Mixed" and the lone "Quote" keep their quote characters. The first
    // equals sign splits the line, which makes the value of "Equals" `a=b`.
    const struct {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"public", "USBMODEMNAME", "SILABSER"},
        {"PUBLIC", "usbmodemname", "SILABSER"},
        {"Public", "USBDRIVER64", "drivers\\setup64.exe"},
        {"public", "Empty", ""},
        {"public", "Blanks", ""},
        {"public", "Quoted", "  inner blanks stay  "},
        {"public", "Single", "single"},
        {"public", "Mixed", "\"mixed'"},
        {"public", "OpenOnly", "\"left"},
        {"public", "Quote", "\""},
        {"public", "EmptyQuotes", ""},
        {"public", "Equals", "a=b"},
        {"public", "Accents", "Grüße, café, 5 €"},
        {"public", "Long", LongValue.left(2047)},
        {"public", "Dup", "first"},
        {"public", "NoEqualsSign", none},
        {"public", "Missing", none},
        {"public", "Orphan", none},
        {"", "Orphan", none},
        {"Missing", "USBMODEMNAME", none},
        // The first section of a name wins; a later one of the same name is never read.
        {"Page2", "Timeout_in_s", "3"},
        {"page2", "OnlyInSecond", none},
        {"Last", "Unix", "lf only"},
        {"Open", "Key", "open section"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(script.ReadString(QLatin1String(c.section), QLatin1String(c.key), none),
                  c.expected)
            << c.section << "/" << c.key;
    }
}

// The lines as the reader takes them, numbered as an editor shows them whatever the line ends:
// what a check of the script points at.
TEST(PageScriptLines, NumbersEveryLineAsAnEditorDoes) {
    using Kind = PageScriptLine::Kind;
    const QList<PageScriptLine> lines = PageScriptLines(QStringLiteral(
        "; pages\r\n\r\n[ Page2 ]\r\n  Line1 = \"  quoted  \"  \n\tno equals sign\r[Open\r\nKey="));
    // Names and values are compared already trimmed and unquoted. A line that is neither blank,
    // section nor key keeps its text in `name` and leaves `value` empty.
    const QList<PageScriptLine> expected{
        {Kind::Other, 1, QStringLiteral("; pages"), {}},
        {Kind::Blank, 2, {}, {}},
        {Kind::Section, 3, QStringLiteral("Page2"), {}},
        {Kind::Key, 4, QStringLiteral("Line1"), QStringLiteral("  quoted  ")},
        {Kind::Other, 5, QStringLiteral("no equals sign"), {}},
        {Kind::Section, 6, QStringLiteral("Open"), {}},
        {Kind::Key, 7, QStringLiteral("Key"), {}}};
    // Has to stop the test on a mismatch, because the loop runs to the size of `lines` and would
    // index past the end of a shorter `expected`.
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].kind, expected[i].kind) << i;
        EXPECT_EQ(lines[i].number, expected[i].number) << i;
        EXPECT_EQ(lines[i].name, expected[i].name) << i;
        EXPECT_EQ(lines[i].value, expected[i].value) << i;
    }
}

TEST_F(PageScriptTest, ReadsIntegersInTheirThreeFormsAndDefaultsOnAnythingElse) {
    const PageScript script(write("kit.ini", craftedScript().toUtf8()));
    // Differs from every number expected below, including the -1 of "AllBitsInt", so a default
    // can't pass for a parsed value.
    const int fallback = -999;
    // Hexadecimal forms may fill all 32 bits, so `$FFFFFFFF` wraps to -1, while `0x100000000`
    // needs a 33rd bit and gives the default. Decimals must fit a signed int: 2147483648 is one
    // too many. A number followed by other text, such as "42abc", is refused whole, not read as
    // 42. "MinInt" is written as a subtraction because 2147483648 alone doesn't fit an int
    // literal.
    const struct {
        const char* key;
        int expected;
    } cases[] = {
        {"Timeout_in_s", 3},       {"HexInt", 31},           {"HexUpperInt", 31},
        {"DollarInt", 16},         {"AllBitsInt", -1},       {"ZeroXInt", 0},
        {"NegativeInt", -12},      {"PlusInt", 7},           {"PaddedInt", 42},
        {"QuotedInt", 5},          {"MaxInt", 2147483647},   {"MinInt", -2147483647 - 1},
        {"TooWideInt", fallback},  {"BareHexInt", fallback}, {"BareDollarInt", fallback},
        {"TrailingInt", fallback}, {"YesInt", fallback},     {"EmptyInt", fallback},
        {"SignOnlyInt", fallback}, {"OverInt", fallback},    {"BlankInsideInt", fallback},
        {"Missing", fallback},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(script.ReadInteger(QStringLiteral("Page2"), QLatin1String(key), fallback),
                  expected)
            << key;
    }
}

TEST_F(PageScriptTest, DecodesUtf16Utf8AndWindows1252) {
    // The check mark doesn't exist in Windows-1252, and UTF-8 read as that code page would turn
    // each "ü" into two characters, so a wrong choice of encoding changes the value.
    const QString text = QStringLiteral("[Page1]\r\nLine1=Grüße – ✓ 5 €\r\n");
    const QString expected = QStringLiteral("Grüße – ✓ 5 €");
    // These encoders write no byte order mark unless asked to, so the cases put it in front by
    // hand.
    QStringEncoder littleEndian(QStringConverter::Utf16LE);
    QStringEncoder bigEndian(QStringConverter::Utf16BE);
    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"utf16le.ini", QByteArray("\xFF\xFE") + QByteArray(littleEndian(text)), expected},
        {"utf16be.ini", QByteArray("\xFE\xFF") + QByteArray(bigEndian(text)), expected},
        {"utf8.ini", text.toUtf8(), expected},
        // The mark must not become part of the first section's name.
        {"utf8bom.ini", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), expected},
        // Not valid UTF-8: a script saved on Windows, with é, the euro sign and curly quotes.
        {"cp1252.ini", QByteArray("[Page1]\r\nLine1=Caf\xE9 \x80 \x93x\x94\r\n"),
         QStringLiteral("Café € “x”")},
    };
    for (const auto& c : cases) {
        const PageScript script(write(QLatin1String(c.name), c.bytes));
        // Asks in lower case for what the scripts spell "Page1" and "Line1". The default is empty,
        // so a section or key lost in decoding fails the comparison.
        EXPECT_EQ(script.ReadString(QStringLiteral("page1"), QStringLiteral("line1"), {}),
                  c.expected)
            << c.name;
    }
}

TEST_F(PageScriptTest, MissingFileReadsAsAllKeysMissing) {
    // The file is never created; constructing the reader on its path has to work all the same, and
    // each read then returns the default of its own call.
    const PageScript script(Dir.filePath("absent.ini"));
    EXPECT_EQ(script.ReadString(QStringLiteral("public"), QStringLiteral("USBMODEMNAME"),
                                QStringLiteral("SILABSER")),
              QStringLiteral("SILABSER"));
    EXPECT_EQ(script.ReadInteger(QStringLiteral("Page2"), QStringLiteral("Timeout_in_s"), 10), 10);
}

// A page is laid out from the file as it is when the page is entered.
TEST_F(PageScriptTest, EveryReadSeesTheFileAsItIsNow) {
    // One reader object serves all three reads. Values kept from construction or from an earlier
    // read would show up as 3 instead of 7, or as 7 instead of 10 once the file is gone.
    const PageScript script(write("kit.ini", "[Page2]\r\nTimeout_in_s=3\r\n"));
    EXPECT_EQ(script.ReadInteger(QStringLiteral("Page2"), QStringLiteral("Timeout_in_s"), 10), 3);
    write("kit.ini", "[Page2]\r\nTimeout_in_s=7\r\n");
    EXPECT_EQ(script.ReadInteger(QStringLiteral("Page2"), QStringLiteral("Timeout_in_s"), 10), 7);
    QFile::remove(script.FileName());
    EXPECT_EQ(script.ReadInteger(QStringLiteral("Page2"), QStringLiteral("Timeout_in_s"), 10), 10);
}

// The first ".exe" of the program's file name only: folders named like programs stay.
TEST(PageScriptPath, ReplacesOnlyTheFirstExeOfTheFileNameInAnyCase) {
    // The file name starts after the last backslash, slash or drive colon, and only there is
    // ".exe" looked for. "Setup.EXE.exe" therefore becomes "Setup.ini.exe", and a name without
    // ".exe" comes back unchanged.
    const struct {
        const char* program;
        const char* script;
    } cases[] = {
        {R"(C:\Kit\installer.exe)", R"(C:\Kit\installer.ini)"},
        {R"(C:\Kit\INSTALLER.EXE)", R"(C:\Kit\INSTALLER.ini)"},
        {"Setup.EXE.exe", "Setup.ini.exe"},
        {R"(C:\Kit\Setup.EXE.exe)", R"(C:\Kit\Setup.ini.exe)"},
        {R"(C:\old.exes\installer.exe)", R"(C:\old.exes\installer.ini)"},
        {R"(C:\Downloads\x.exe\tindra-kit\installer.exe)",
         R"(C:\Downloads\x.exe\tindra-kit\installer.ini)"},
        {"C:/Downloads/x.exe/installer.exe", "C:/Downloads/x.exe/installer.ini"},
        {R"(C:\x.exe\installer)", R"(C:\x.exe\installer)"},
        {"C:installer.exe", "C:installer.ini"},
        {R"(C:\Kit\installer)", R"(C:\Kit\installer)"},
    };
    for (const auto& [program, script] : cases) {
        EXPECT_EQ(ReplaceFirstExeByIni(QString::fromUtf8(program)), QString::fromUtf8(script))
            << program;
    }
#ifdef Q_OS_WIN
    EXPECT_EQ(PageScriptPath(QStringLiteral(R"(C:\Kit\installer.exe)")),
              QStringLiteral(R"(C:\Kit\installer.ini)"));
#else
    // Off Windows the ending is appended, not swapped in.
    EXPECT_EQ(PageScriptPath(QStringLiteral("/opt/kit/installer")),
              QStringLiteral("/opt/kit/installer.ini"));
    // Even a name ending in ".exe" keeps it here, unlike in the replacement rule above.
    EXPECT_EQ(PageScriptPath(QStringLiteral("/opt/kit/setup.exe")),
              QStringLiteral("/opt/kit/setup.exe.ini"));
#endif
}

}  // namespace
