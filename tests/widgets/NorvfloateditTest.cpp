/*
 * Feeds the number field with typed keys, set texts and filled values, and compares the text it
 * shows and the errors it reports. The fixture switches the default locale to German for a whole
 * suite, so the decimal sign is a comma, and collects reports in a list instead of opening boxes.
 * Tables drive the key filter, the range check and the formatting, each with its own fixture
 * derived from the common one. The last test leaves the report function alone and closes the real
 * message box with a timer.
 */
#include "Norvfloatedit.h"
#include "Printers.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

const QString rangeMessage =
    QStringLiteral("Range error! Only values between 0.000000 and 100.000000 are valid");

// Test name from a table row's name: letters and digits, the rest as underscores.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
    // The test framework accepts letters, digits and underscores in a test name and refuses
    // duplicates, so two rows of a table must still differ after the replacement: "full stop"
    // becomes "full_stop".
    std::string name = info.param.name;
    for (char& ch : name) {
        // The cast matters for characters outside ASCII: std::isalnum is undefined for a negative
        // value.
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

struct Message {
    QString text;
    QString caption;
};

// Runs with a decimal comma and records the error reports instead of showing boxes.
class NorvfloateditTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Kept to be put back afterwards, because the default locale belongs to the whole process
        // and would reach the suites that run later. The field is created for each test after
        // this, so it sees the comma from the start.
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German));
    }
    static void TearDownTestSuite() {
        QLocale::setDefault(*savedLocale);
        savedLocale.reset();
    }

    void SetUp() override {
        // Replaces the message box, which would otherwise stop a test until somebody closed it.
        edit.ShowError = [this](const QString& text, const QString& caption) {
            messages.push_back({text, caption});
        };
    }

    // Starts from a text (stored as the last accepted one) with the cursor at a position.
    void start(const QString& text, int cursor) {
        edit.setText(text);
        // Has to follow setText, which moves the cursor to the end. A negative position stands for
        // that end.
        edit.setCursorPosition(cursor < 0 ? int(text.size()) : cursor);
    }

    static inline std::optional<QLocale> savedLocale;
    TNorvFloatEdit edit;
    std::vector<Message> messages;
};

struct KeyCase {
    const char* name;
    const char* start;
    int cursor;  // -1: at the end
    const char* typed;
    const char* shown;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

// Adds the parameter to the common fixture through the interface class, because TestWithParam
// would bring in a second testing::Test base.
class NorvfloateditKeys : public NorvfloateditTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(NorvfloateditKeys, TypedCharactersAreFiltered) {
    const KeyCase& c = GetParam();
    start(QString::fromLatin1(c.start), c.cursor);
    // Sends one key at a time, so each character is judged against the text the previous ones
    // left.
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown));
    EXPECT_TRUE(messages.empty());
}

// A sign is accepted in front of a number that has none; elsewhere the text stays as it was. The
// full stop is no decimal sign here, so "1.5" ends as "15". Typing "a e,X 2" after "4" loses the
// letters and blanks and leaves "4,2".
INSTANTIATE_TEST_SUITE_P(Table, NorvfloateditKeys,
                         testing::Values(KeyCase{"digits and a comma", "", -1, "12,5", "12,5"},
                                         KeyCase{"leading comma", "", -1, ",5", ",5"},
                                         KeyCase{"second comma", "1,5", -1, ",", "1,5"},
                                         KeyCase{"sign into empty field", "", -1, "-7", "-7"},
                                         KeyCase{"plus into empty field", "", -1, "+7", "+7"},
                                         KeyCase{"sign in front of a number", "12", 0, "-", "-12"},
                                         KeyCase{"sign behind the first character reverts", "12",
                                                 -1, "-", "12"},
                                         KeyCase{"sign inside reverts", "12", 1, "+", "12"},
                                         KeyCase{"second sign", "-12", 0, "+", "-12"},
                                         KeyCase{"second sign at the end", "+1", -1, "-", "+1"},
                                         KeyCase{"full stop", "", -1, "1.5", "15"},
                                         KeyCase{"letters and blanks", "4", -1, "a e,X 2", "4,2"}),
                         caseName<KeyCase>);

TEST_F(NorvfloateditTest, EditingKeysAndShortcutsKeepTheirUsualMeaning) {
    start(QStringLiteral("12,5"), -1);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("12,"));
    QTest::keyClick(&edit, Qt::Key_Home);
    // Home puts the cursor before "12,", so Delete takes the 1.
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("2,"));
    // Select all must still work with the filter in place: the 7 then replaces the whole text
    // instead of being added to it.
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, QStringLiteral("7"));
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
}

// What reaches the field is decided by the typed text, not by the modifiers: AltGr arrives as
// Ctrl+Alt with the character in the text (Windows), and Meta does not make a shortcut of a
// character that the edit would insert.
struct ModifiedKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString typed;
    const char* shown;
};

void PrintTo(const ModifiedKeyCase& c, std::ostream* out) {
    *out << c.name;
}

class NorvfloateditModifiedKeys : public NorvfloateditTest,
                                  public testing::WithParamInterface<ModifiedKeyCase> {};

TEST_P(NorvfloateditModifiedKeys, TextDecidesWhetherTheKeyIsFiltered) {
    const ModifiedKeyCase& c = GetParam();
    start(QStringLiteral("12"), -1);
    // Built by hand so that key, modifiers and text can be chosen separately, such as Key_E with
    // the text "€".
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.typed);
    QApplication::sendEvent(&edit, &press);
    EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown));
}

const Qt::KeyboardModifiers AltGr = Qt::ControlModifier | Qt::AltModifier;

// Ten rows carry a character that no number has and leave "12" as it was. The comma and the 5 come
// with the same AltGr modifiers and are inserted, which shows that the modifiers alone block
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, NorvfloateditModifiedKeys,
    testing::Values(
        ModifiedKeyCase{"altgr_at", Qt::Key_At, AltGr, QStringLiteral("@"), "12"},
        ModifiedKeyCase{"altgr_euro", Qt::Key_E, AltGr, QStringLiteral("€"), "12"},
        ModifiedKeyCase{"altgr_braces", Qt::Key_7, AltGr, QStringLiteral("{"), "12"},
        ModifiedKeyCase{"altgr_bracket", Qt::Key_8, AltGr, QStringLiteral("["), "12"},
        ModifiedKeyCase{"altgr_backslash", Qt::Key_ssharp, AltGr, QStringLiteral("\\"), "12"},
        ModifiedKeyCase{"altgr_tilde", Qt::Key_Plus, AltGr, QStringLiteral("~"), "12"},
        ModifiedKeyCase{"altgr_bar", Qt::Key_Less, AltGr, QStringLiteral("|"), "12"},
        ModifiedKeyCase{"altgr_micro", Qt::Key_M, AltGr, QStringLiteral("µ"), "12"},
        ModifiedKeyCase{"altgr_comma_is_still_a_comma", Qt::Key_Comma, AltGr, QStringLiteral(","),
                        "12,"},
        ModifiedKeyCase{"altgr_digit", Qt::Key_5, AltGr, QStringLiteral("5"), "125"},
        ModifiedKeyCase{"meta_letter", Qt::Key_X, Qt::MetaModifier, QStringLiteral("x"), "12"}),
    [](const testing::TestParamInfo<ModifiedKeyCase>& info) {
        // These names already consist of letters, digits and underscores, so they need no
        // replacement.
        return std::string(info.param.name);
    });

TEST_F(NorvfloateditTest, SignsStayAtTheFrontWhateverSetsTheText) {
    std::vector<QString> changes;
    edit.OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &edit);
        changes.push_back(edit.text());
    };
    edit.setText(QStringLiteral("-12"));
    edit.setText(QStringLiteral("1-2"));
    // This is the text from before the call: the one with a sign inside was turned down, not
    // rearranged.
    EXPECT_EQ(edit.text(), QStringLiteral("-12"));
    edit.setText(QStringLiteral("+3a"));
    EXPECT_EQ(edit.text(), QStringLiteral("+3a")) << "other characters are not checked here";
    EXPECT_EQ(changes.front(), QStringLiteral("-12"));
    EXPECT_EQ(changes.back(), QStringLiteral("+3a"));
    // Looks at the text at every change report, not just at the end, so a handler must not get to
    // see a misplaced minus even for a moment.
    for (const QString& text : changes) {
        EXPECT_FALSE(text.mid(1).contains(u'-')) << text.toStdString();
    }
}

// `message` is what pressing Return must report, and `inRange` what testRange() must return. Both
// are needed because an empty field and a value out of range fail with different texts.
struct RangeCase {
    const char* text;
    bool testEnabled;
    float minValue;
    float maxValue;
    bool inRange;
    QString message;  // empty: none
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" in " << c.minValue << ".." << c.maxValue
         << (c.testEnabled ? "" : ", test off");
}

class NorvfloateditRange : public NorvfloateditTest,
                           public testing::WithParamInterface<RangeCase> {};

TEST_P(NorvfloateditRange, EnterChecksTheRangeAndKeepsTheText) {
    const RangeCase& c = GetParam();
    edit.TestEnabled = c.testEnabled;
    edit.MinValue = c.minValue;
    edit.MaxValue = c.maxValue;
    start(QString::fromLatin1(c.text), -1);

    // Return runs the check on its own. The text must survive a failed check so that the user can
    // correct it.
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.text));
    if (c.message.isEmpty()) {
        EXPECT_TRUE(messages.empty());
    } else {
        // Stops the test here if there is no report, since the next lines read the first entry.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].caption, QStringLiteral("Error"));
    }
    messages.clear();
    // Asks once more for the result itself. Reports made by this call are not examined.
    EXPECT_EQ(edit.testRange(), c.inRange);
}

// Both limits belong to the range, and with the test off even an empty field passes. A lone "-" or
// "," is a range error, not an empty field. "1.000" passes up to 100, so the point is not taken as
// a thousands separator, which would make it 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, NorvfloateditRange,
    testing::Values(
        RangeCase{"", true, 0.0f, 100.0f, false, QStringLiteral("Empty field")},
        RangeCase{"", false, 0.0f, 100.0f, true, {}},
        RangeCase{"100,0", true, 0.0f, 100.0f, true, {}},
        RangeCase{"0", true, 0.0f, 100.0f, true, {}},
        RangeCase{"100,5", true, 0.0f, 100.0f, false, rangeMessage},
        RangeCase{"-0,5", true, 0.0f, 100.0f, false, rangeMessage},
        RangeCase{"-", true, 0.0f, 100.0f, false, rangeMessage},
        RangeCase{",", true, 0.0f, 100.0f, false, rangeMessage},
        RangeCase{"0.0", true, 0.0f, 100.0f, true, {}},
        RangeCase{"1.000", true, 0.0f, 100.0f, true, {}},
        RangeCase{"500", false, 0.0f, 100.0f, true, {}},
        RangeCase{"-12,5", true, -20.5f, -10.0f, true, {}},
        RangeCase{"-9,5", true, -20.5f, -10.0f, false,
                  QStringLiteral(
                      "Range error! Only values between -20.500000 and -10.000000 are valid")}));

TEST_F(NorvfloateditTest, RangeErrorCanBeReplaced) {
    QObject* sender = nullptr;
    // With a handler set, a range error goes to it and not to the message list.
    edit.OnRangeError = [&](QObject* s) { sender = s; };
    start(QStringLiteral("150"), -1);
    EXPECT_FALSE(edit.testRange());
    EXPECT_EQ(sender, &edit);
    EXPECT_TRUE(messages.empty());

    // The handler is still set, yet the empty field is reported through ShowError.
    edit.clear();
    EXPECT_FALSE(edit.testRange());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Empty field"))
        << "an empty field is no range error";

    class CountingEdit : public TNorvFloatEdit {
    public:
        void RangeError() override { ++reports; }
        int reports = 0;
    } derived;
    // This object has no ShowError of its own, so without the override the check would open a
    // modal box and wait.
    derived.setText(QStringLiteral("-1"));
    EXPECT_FALSE(derived.testRange());
    EXPECT_EQ(derived.reports, 1);
}

TEST_F(NorvfloateditTest, LongRangeMessageIsCut) {
    // In full the message would have 142 characters: each limit takes 47, a minus, 39 digits and
    // seven for the decimals, and the words around them take 48.
    edit.MinValue = -3.0e38f;
    edit.MaxValue = -2.0e38f;
    start(QStringLiteral("1"), -1);
    EXPECT_FALSE(edit.testRange());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.size(), TNorvFloatEdit::FormatBufferLength);
    // Compares the start alone, because later digits are those of the nearest float and not of
    // 3.0e38.
    EXPECT_TRUE(messages[0].text.startsWith(u"Range error! Only values between -300000000"));
}

struct FillCase {
    const char* name;
    // A function, not a value, so that a row can pick the int, float or text overload and set the
    // format first.
    std::function<void(TNorvFloatEdit&)> fill;
    QString shown;
};

void PrintTo(const FillCase& c, std::ostream* out) {
    *out << c.name;
}

class NorvfloateditFill : public NorvfloateditTest, public testing::WithParamInterface<FillCase> {};

TEST_P(NorvfloateditFill, SetFieldTextShowsTheValueTidied) {
    // A text that no row expects, so a fill that did nothing would show.
    edit.setText(QStringLiteral("9"));
    GetParam().fill(edit);
    EXPECT_EQ(edit.text(), GetParam().shown);
}

// Zeros at the end go, but one stays behind the comma: "2.50" becomes "2,5" and "7.000" becomes
// "7,0". Without a point nothing is taken off, so "120" keeps its zero. An empty text gives "0.0"
// and ".50" stays as it is, both with the point. Of 200 characters 127 remain.
INSTANTIATE_TEST_SUITE_P(
    Table, NorvfloateditFill,
    testing::Values(
        FillCase{"int", [](TNorvFloatEdit& e) { e.SetFieldText(3); }, QStringLiteral("3,0")},
        FillCase{"int hundred", [](TNorvFloatEdit& e) { e.SetFieldText(100); }, "100,0"},
        FillCase{"float", [](TNorvFloatEdit& e) { e.SetFieldText(5.5f); }, "5,5"},
        FillCase{"negative float", [](TNorvFloatEdit& e) { e.SetFieldText(-0.25f); }, "-0,25"},
        FillCase{"float twelve", [](TNorvFloatEdit& e) { e.SetFieldText(12.0f); }, "12,0"},
        FillCase{"text", [](TNorvFloatEdit& e) { e.SetFieldText(QStringLiteral("2.50")); }, "2,5"},
        FillCase{"text without point",
                 [](TNorvFloatEdit& e) { e.SetFieldText(QStringLiteral("120")); }, "120"},
        FillCase{"empty text", [](TNorvFloatEdit& e) { e.SetFieldText(QString()); }, "0.0"},
        FillCase{"leading blanks",
                 [](TNorvFloatEdit& e) { e.SetFieldText(QStringLiteral("  7.000")); }, "7,0"},
        FillCase{"point at the end",
                 [](TNorvFloatEdit& e) { e.SetFieldText(QStringLiteral("10.")); }, "10,"},
        FillCase{"leading point is left alone",
                 [](TNorvFloatEdit& e) { e.SetFieldText(QStringLiteral(".50")); }, ".50"},
        FillCase{"long text is cut", [](TNorvFloatEdit& e) { e.SetFieldText(QString(200, u'1')); },
                 QString(127, u'1')},
        FillCase{"own format",
                 [](TNorvFloatEdit& e) {
                     // The format yields "2.00", which is then tidied like any other text.
                     e.FormatText = QStringLiteral("%.2f");
                     e.SetFieldText(2.0f);
                 },
                 "2,0"},
        FillCase{"general format",
                 [](TNorvFloatEdit& e) {
                     // The result has no thousands separator, which the German locale would
                     // otherwise write as a point.
                     e.FormatText = QStringLiteral("%g");
                     e.SetFieldText(1234.5f);
                 },
                 "1234,5"},
        FillCase{"text conversion falls back to the default",
                 [](TNorvFloatEdit& e) {
                     // In printf terms %s would take the number for a pointer, so this format must
                     // not be used with a float.
                     e.FormatText = QStringLiteral("%s");
                     e.SetFieldText(5.5f);
                 },
                 "5,5"},
        FillCase{"two conversions fall back to the default",
                 [](TNorvFloatEdit& e) {
                     // The second conversion would ask for a value that is not there.
                     e.FormatText = QStringLiteral("%f%f");
                     e.SetFieldText(5.5f);
                 },
                 "5,5"}),
    caseName<FillCase>);

TEST_F(NorvfloateditTest, FilledValueFromTheDefaultFormatPassesTheRangeCheck) {
    // Takes both ends of the range and a value between them, so what the field writes with a comma
    // is also read back as valid.
    for (const float value : {0.0f, 5.5f, 100.0f}) {
        edit.SetFieldText(value);
        EXPECT_TRUE(edit.testRange()) << edit.text().toStdString();
    }
    // Gives "0.0" with a point, which the check has to accept although the locale uses a comma.
    edit.SetFieldText(QString());
    EXPECT_TRUE(edit.testRange()) << "the field's own text for an empty value";
    EXPECT_TRUE(messages.empty());
}

TEST(NorvfloateditBox, DefaultReportIsACriticalMessageBox) {
    TNorvFloatEdit edit;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Closes the modal box as soon as it runs, so the check cannot block.
    QTimer closer;
    // Runs inside the event loop of the modal box, while testRange() below has not yet returned.
    // The timer repeats, so a tick that comes before the box is active does no harm.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            caption = box->windowTitle();
            icon = box->icon();
            ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
            box->button(QMessageBox::Ok)->click();
        }
    });
    // Must be started before the check, which does not come back until the box is closed. The
    // field is new and empty, hence the text expected below.
    closer.start(10);
    EXPECT_FALSE(edit.testRange());
    EXPECT_EQ(text, QStringLiteral("Empty field"));
    EXPECT_EQ(caption, QStringLiteral("Error"));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
