/*
 * Checks the installer's text helpers on literal inputs: collapsing backslashes, taking the text
 * after a separator, splitting text into lines and turning script paths into local ones. The tests
 * share no state, so their order does not matter. The path test is built only on systems other
 * than Windows.
 */
#include <gtest/gtest.h>

#include "Printers.h"
#include "tools.h"

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

TEST(Tools, CollapseBackslashesLeavesOneBetweenFolders) {
    // Four backslashes after "C:" end as two: the first three shrink to two, which leaves three,
    // and then one pair of those shrinks to one.
    const TextCase cases[] = {
        {R"(C:\Kit\\)", R"(C:\Kit\)"},
        {R"(C:\Kit\)", R"(C:\Kit\)"},
        // Network paths keep their two leading backslashes.
        {R"(\\server\share\\)", R"(\\server\share\)"},
        {R"(\\\server\share)", R"(\\server\share)"},
        // Runs of three become two first, scanning from the left, then pairs become one.
        {R"(C:\\\\Kit)", R"(C:\\Kit)"},
        {R"(C:\\\Kit)", R"(C:\Kit)"},
        {"/opt/kit/", "/opt/kit/"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(CollapseBackslashes(QString::fromUtf8(input)), QString::fromUtf8(expected))
            << input;
    }
}

TEST(Tools, TextAfterSeparatorTakesTheRestAfterTheFirst) {
    const QString bar = QStringLiteral("|");
    EXPECT_EQ(
        TextAfterSeparator(QStringLiteral(R"(C:\Kit\installer.exe|C:\drv\setup.exe /x)"), bar),
        QStringLiteral(R"(C:\drv\setup.exe /x)"));
    EXPECT_EQ(TextAfterSeparator(QStringLiteral("a|b|c"), bar), QStringLiteral("b|c"));
    EXPECT_EQ(TextAfterSeparator(QStringLiteral("a::b"), QStringLiteral("::")),
              QStringLiteral("b"));
    EXPECT_TRUE(TextAfterSeparator(QStringLiteral("abc|"), bar).isEmpty());
    // A missing separator and an empty rest both give empty text, so the result alone does not
    // tell them apart.
    EXPECT_TRUE(TextAfterSeparator(QStringLiteral("abc"), bar).isEmpty());
}

TEST(Tools, TextToLinesEndsLinesAtEveryKindOfBreak) {
    EXPECT_EQ(TextToLines(QStringLiteral("a\r\nb\r\n")), QStringList({"a", "b"}));
    EXPECT_EQ(TextToLines(QStringLiteral("a\rb\nc")), QStringList({"a", "b", "c"}));
    EXPECT_EQ(TextToLines(QStringLiteral("a\r\n\r\n")), QStringList({"a", ""}));
    // CR followed by LF is one break, but in this order each character ends a line of its own.
    EXPECT_EQ(TextToLines(QStringLiteral("\n\r")), QStringList({"", ""}));
    EXPECT_EQ(TextToLines(QStringLiteral("a")), QStringList({"a"}));
    EXPECT_TRUE(TextToLines(QString()).isEmpty());
}

#ifndef Q_OS_WIN
TEST(Tools, ScriptPathsUseBackslashAsFolderSeparator) {
    EXPECT_EQ(LocalPathFromScript(QStringLiteral(R"(pictures\page1.jpg)")),
              QStringLiteral("pictures/page1.jpg"));
    EXPECT_EQ(LocalPathFromScript(QStringLiteral("/opt/kit/a.bmp")),
              QStringLiteral("/opt/kit/a.bmp"));
}
#endif

}  // namespace
