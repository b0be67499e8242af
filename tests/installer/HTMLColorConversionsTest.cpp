#include <QColor>

#include <gtest/gtest.h>

#include "HTMLColorConversions.h"

namespace {

// The other spellings the web allows; kit scripts cannot use them.
const QStringList OtherForms{"grey",           "darkgrey",  "darkslategrey", "dimgrey",
                             "lightslategrey", "slategrey", "lightgray"};

TColor windowOrder(const QColor& color) {
    return static_cast<TColor>(color.red()) | static_cast<TColor>(color.green()) << 8 |
           static_cast<TColor>(color.blue()) << 16;
}

TEST(HTMLColorConversions, NamesMatchTheStandardTableInWindowOrder) {
    const QStringList names = HtmlColorNames();
    ASSERT_EQ(names.size(), 140);
    EXPECT_EQ(names.front(), QStringLiteral("aliceblue"));
    EXPECT_EQ(names.back(), QStringLiteral("yellowgreen"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    for (const QString& name : names) {
        const QColor standard = QColor::fromString(name);
        ASSERT_TRUE(standard.isValid()) << name.toStdString();
        EXPECT_EQ(ColorFromHtmlName(name), windowOrder(standard)) << name.toStdString();
        EXPECT_EQ(ColorFromHtmlText(name.toUpper()), windowOrder(standard)) << name.toStdString();
    }
    // Every standard name is in the table, or one of the forms left out.
    for (const QString& name : QColor::colorNames()) {
        if (name == QLatin1String("transparent")) {
            continue;
        }
        EXPECT_TRUE(names.contains(name) != OtherForms.contains(name)) << name.toStdString();
    }
}

TEST(HTMLColorConversions, FormsOutsideTheTableAreBlack) {
    for (const QString& name : OtherForms) {
        EXPECT_EQ(ColorFromHtmlName(name), 0u) << name.toStdString();
        EXPECT_EQ(ColorFromHtmlText(name), 0u) << name.toStdString();
    }
    EXPECT_EQ(ColorFromHtmlName(QStringLiteral("lightgrey")), 0xD3D3D3u);
    EXPECT_EQ(ColorFromHtmlName(QStringLiteral("gray")), 0x808080u);
    // The table is looked up by exact lower-case names.
    EXPECT_EQ(ColorFromHtmlName(QStringLiteral("Navy")), 0u);
}

TEST(HTMLColorConversions, TextFormsGiveRedInTheLowestByte) {
    const struct {
        const char* text;
        TColor expected;
    } cases[] = {
        {"#00FF00", 0x00FF00},
        {"00ff00", 0x00FF00},
        {"#FF8000", 0x0080FF},
        {"ff8000", 0x0080FF},
        {"#0000Ff", 0xFF0000},
        {"Navy", 0x800000},
        {"NAVY", 0x800000},
        {"DarkSlateGray", 0x4F4F2F},
        // Short by one: the blue pair counts with the one digit it has.
        {"#12345", 0x053412},
        {"12345", 0x053412},
        // Characters after the sixth digit are ignored.
        {"#FF800012zz", 0x0080FF},
        {"ff8000 trailing", 0x0080FF},
        // An empty pair is no number, and these texts are no names either.
        {"#FFF", 0},
        {"#", 0},
        {"", 0},
        {"grey", 0},
        {"#Navy", 0},
        {"g00000", 0},
        {"#-10000", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ColorFromHtmlText(QString::fromUtf8(text)), expected) << text;
    }
}

}  // namespace
