// tindra-cli pages as a process on the kit's own page script and on copies of it with one fault
// each: the findings with their lines and sections, the exit code, the pictures and the JSON.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

namespace {

// What one finished run of the tool left behind. The exit code starts at -1 and run also puts -1
// there for a process that did not exit normally, so a crash matches none of the codes the tests
// expect (0, 2 and 6).
struct PagesResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// gtest prints std::string but has no stream operator for QString, so failure messages go through
// this UTF-8 conversion.
std::string text(const QString& s) {
    return s.toStdString();
}

// A copy of the built kit's page script with its pictures and the bridge access script it names,
// in a folder of its own.
class Pages : public testing::Test {
protected:
    // gtest makes a new fixture for each test, so each one gets its own folder and may delete or
    // add files there without touching the built kit. A failed ASSERT here also keeps the test
    // body from running on a half-filled folder.
    void SetUp() override {
        ASSERT_TRUE(Work.isValid());
        const QDir kit(QStringLiteral(KIT_FOLDER));
        // QFile::copy does not create folders, so this one must exist before the loop copies into
        // it.
        ASSERT_TRUE(QDir(Work.path()).mkdir(QStringLiteral("pictures")));
        for (const QString& picture :
             QDir(kit.filePath(QStringLiteral("pictures"))).entryList(QDir::Files)) {
            ASSERT_TRUE(QFile::copy(kit.filePath(QStringLiteral("pictures/") + picture),
                                    Work.filePath(QStringLiteral("pictures/") + picture)));
        }
        ASSERT_TRUE(QFile::copy(kit.filePath(QStringLiteral("usb-bridge-access.sh")),
                                Work.filePath(QStringLiteral("usb-bridge-access.sh"))));
        // The script is only read into KitScript, not copied: the folder has no installer.ini
        // until a test writes one. It is opened without the Text flag, so its line ends stay as
        // they are, and the search in edited relies on plain "\n" after a section header.
        QFile script(kit.filePath(QStringLiteral("installer.ini")));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        KitScript = QString::fromUtf8(script.readAll());
    }

    // Replaces the folder's script with the given text as UTF-8 without a byte-order mark. The
    // file is closed when the function returns, so the text is on disk before the tool starts.
    // Tests that need other bytes write the file themselves. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    void writeScript(const QString& script) {
        QFile file(Work.filePath(QStringLiteral("installer.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.toUtf8());
    }

    // The tool runs inside the work folder, so relative names such as installer.ini and preview
    // mean files there. The environment given replaces the whole one, which is why callers start
    // from systemEnvironment() and change single variables in it.
    PagesResult run(const QStringList& arguments, const QProcessEnvironment& environment =
                                                      QProcessEnvironment::systemEnvironment()) {
        QProcess cli;
        cli.setWorkingDirectory(Work.path());
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(TINDRA_CLI_PATH),
                  QStringList{QStringLiteral("pages")} + arguments);
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form.
        EXPECT_TRUE(cli.waitForFinished(60000));
        // exitCode() means nothing after a crash, so it is read only for a normal exit.
        return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                QString::fromUtf8(cli.readAllStandardOutput()),
                QString::fromUtf8(cli.readAllStandardError())};
    }

    // Deletes itself and its contents when the fixture goes, pictures the tool wrote included.
    QTemporaryDir Work;
    // The kit's script unchanged. Tests hand it to edited, which returns a changed copy, so
    // several edits in one test each start from the original.
    QString KitScript;
};

// The kit's script with `from` replaced by `to` at its first place after the line `[section]`,
// or with the whole section left out when `from` is empty; the line number of that place
// through `line`.
QString edited(const QString& script, const QString& section, const QString& from,
               const QString& to, int* line) {
    // The closing bracket and line end are part of the search, so asking for Page2 does not stop
    // at [Page2b]. start is the position of the opening bracket itself, so a later search from
    // there can also find the header line.
    const qsizetype start = script.indexOf(QLatin1Char('[') + section + QLatin1String("]\n"));
    // A section or text that is not found means the kit's script has changed under the test. The
    // failure names what was looked for, as the positions worked out after it would be
    // meaningless.
    EXPECT_GE(start, 0) << text(section);
    *line = int(script.left(start).count(QLatin1Char('\n'))) + 1;
    QString result = script;
    if (from.isEmpty()) {
        // The section ends at the line end before the next header. With start 100 and that line
        // end at 180, 81 characters go, the line end included, so the next header again begins a
        // line. With no section after it, everything to the end goes.
        const qsizetype next = script.indexOf(QLatin1String("\n["), start);
        return result.remove(start, next < 0 ? script.size() - start : next + 1 - start);
    }
    // The search does not stop at the end of the section, so `from` has to be text that the
    // section really holds; otherwise the same key in a later section would be changed.
    const qsizetype at = script.indexOf(from, start);
    EXPECT_GE(at, 0) << text(from);
    *line = int(script.left(at).count(QLatin1Char('\n'))) + 1;
    // Replaces by position, so later occurrences of the same text stay. `to` may hold line ends:
    // putting "Line1=...\nLine2=\n" in place of "Line2=\n" leaves `line` at the inserted Line1,
    // which is the second one in its section and the one the finding is about.
    return result.replace(at, from.size(), to);
}

// One edit of the kit's script, in the terms of edited, with what the tool must then say.
// `findings` is the complete list in printed order, though each entry need only be the start of
// its line. An empty `from` takes the whole section out.
struct Fault {
    const char* name;
    const char* section;
    const char* from;
    const char* to;
    int exitCode;
    // Each finding as printed, "%1" standing for the edited line's number.
    QStringList findings;
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Without it, the struct
// would appear as raw bytes, pointers among them.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

// Joins the work folder of Pages with a Fault as parameter, so every fault runs as a test of its
// own on a fresh copy.
class PagesFault : public Pages, public testing::WithParamInterface<Fault> {};

// Writes the faulty script, adds the special pictures, runs the tool and compares its output line
// by line with the expected findings. The pictures are made for every fault; those the script does
// not name cause no finding.
TEST_P(PagesFault, IsNamedWithItsLineAndSection) {
    const Fault& fault = GetParam();
    int line = 0;
    writeScript(edited(KitScript, QLatin1String(fault.section), QString::fromUtf8(fault.from),
                       QString::fromUtf8(fault.to), &line));
    // Pictures of kinds the wizard cannot show, and one of another size than the picture area,
    // for the cases that name them.
    QFile::copy(Work.filePath(QStringLiteral("pictures/usb.jpg")),
                Work.filePath(QStringLiteral("pictures/usb.gif")));
    // 800 x 600 differs from the picture area of 642 x 229, which the size warning quotes. The PNG
    // is a genuine, readable one, so its error comes from the file extension alone, just as for
    // the JPEG copied under the name usb.gif.
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(Work.filePath(QStringLiteral("pictures/usb.png")), "PNG"));
    ASSERT_TRUE(picture.save(Work.filePath(QStringLiteral("pictures/wide.jpg")), "JPEG"));

    const PagesResult result = run({QStringLiteral("--script"), QStringLiteral("installer.ini")});

    EXPECT_EQ(result.exitCode, fault.exitCode) << text(result.out);
    QStringList expected;
    for (const QString& finding : fault.findings) {
        // Findings about the whole script have no line and so no "%1". QString::arg prints a
        // warning when there is no place to fill, hence the check first.
        expected << (finding.contains(QLatin1String("%1")) ? finding.arg(line) : finding);
    }
    // The output ends in a line end, which would otherwise give an empty last entry and spoil the
    // count.
    const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
    // Fatal because the loop uses one index for both lists. It also catches findings nobody
    // expected, which the comparison of line starts would miss.
    ASSERT_EQ(lines.size(), expected.size()) << text(result.out);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the start is compared, so an entry can stop before a part that depends on the
        // machine or the script: "Line1 is " leaves out the measured width, and "the first, at
        // line" leaves out the number.
        EXPECT_TRUE(lines[i].startsWith(expected[i])) << text(lines[i]) << "\nexpected\n"
                                                      << text(expected[i]);
    }
}

// Exit code 6 goes with at least one error, 0 with warnings only or no finding. One edit can cause
// two findings: renaming [Page2b] to [Page2c] gives a warning at the renamed line, then an error
// without a line because Page2b is gone. Case names become part of the gtest names, so they may
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    BrokenScripts, PagesFault,
    testing::Values(
        Fault{"SectionMissing",
              "Page2b",
              "",
              "",
              6,
              {"installer.ini: error: [Page2b] missing: the flow lays this section out"}},
        Fault{"SectionNameMistyped",
              "Page2b",
              "[Page2b]",
              "[Page2c]",
              6,
              {"installer.ini:%1: warning: [Page2c] the wizard never reads this section; did you "
               "mean Page2 or Page2b?",
               "installer.ini: error: [Page2b] missing"}},
        Fault{"UnknownNextpage",
              "NoUSBDriver",
              "nextpage=PAGE2",
              "nextpage=PAGE5",
              6,
              {"installer.ini:%1: error: [NoUSBDriver] nextpage \"PAGE5\": continue shows "
               "\"unknown nextpage:PAGE5\" and stays"}},
        Fault{"PictureInTheWrongFolder",
              "Page1a",
              "PagePicture=pictures\\usb.jpg",
              "PagePicture=picture\\usb.jpg",
              6,
              {"installer.ini:%1: error: [Page1a] PagePicture \"picture\\usb.jpg\": no such file"}},
        Fault{"PictureOfAKindTheWizardCannotShow",
              "Page3",
              "PagePicture=pictures\\update.jpg",
              "PagePicture=pictures\\usb.gif",
              6,
              {"installer.ini:%1: error: [Page3] PagePicture \"pictures\\usb.gif\": the wizard "
               "cannot show it (Unknown picture file extension (.gif))"}},
        Fault{"PngPicture",
              "Page3",
              "PagePicture=pictures\\update.jpg",
              "PagePicture=pictures\\usb.png",
              6,
              {"installer.ini:%1: error: [Page3] PagePicture \"pictures\\usb.png\": the wizard "
               "cannot show it (Unknown picture file extension (.png))"}},
        Fault{"PictureOfAnotherSize",
              "Page4",
              "PagePicture=pictures\\done.jpg",
              "PagePicture=pictures\\wide.jpg",
              0,
              {"installer.ini:%1: warning: [Page4] PagePicture \"pictures\\wide.jpg\" is 800 x 600 "
               "pixels, the picture area 642 x 229: the wizard stretches it to that size"}},
        Fault{"DriverInstallerNotBesideTheScript",
              "public",
              "USBDRIVER64=usb-bridge-access.sh",
              "USBDRIVER64=linux\\usb-bridge-access.sh",
              6,
              {"installer.ini:%1: error: [public] USBDRIVER64 \"linux\\usb-bridge-access.sh\": no "
               "such file beside the script"}},
        Fault{"ModemNameInSmallLetters",
              "public",
              "USBMODEMNAME=SILABSER",
              "USBMODEMNAME=Silabser",
              6,
              {"installer.ini:%1: error: [public] USBMODEMNAME \"Silabser\" has small letters"}},
        Fault{"KeyMistyped",
              "Page2",
              "PageTitle=",
              "Pagetitel=",
              0,
              {"installer.ini:%1: warning: [Page2] Pagetitel: the wizard never reads this key; "
               "did you mean PageTitle?"}},
        Fault{"KeyGivenTwice",
              "Page2",
              "Line2=\n",
              "Line1=Looking for it ...\nLine2=\n",
              0,
              {"installer.ini:%1: warning: [Page2] Line1 given twice: the wizard reads the "
               "first, at line"}},
        Fault{"ColourNotKnown",
              "Page4",
              "PanelColorRGB=#E6F2E6",
              "PanelColorRGB=grey",
              0,
              {"installer.ini:%1: warning: [Page4] PanelColorRGB \"grey\": neither six "
               "hexadecimal digits nor a colour name the wizard knows; the panel becomes "
               "#000000; did you mean gray?"}},
        Fault{"NumberThatDoesNotParse",
              "Page4",
              "ButtonRightIsvisible=0",
              "ButtonRightIsvisible=no",
              0,
              {"installer.ini:%1: warning: [Page4] ButtonRightIsvisible \"no\": not a number; the "
               "wizard takes 1"}},
        Fault{"ButtonsSharingAnAccelerator",
              "Page2b",
              "ButtonRightText=co&ntinue",
              "ButtonRightText=&continue",
              0,
              {"installer.ini:%1: warning: [Page2b] the visible buttons \"&cancel\" and "
               "\"&continue\" share Alt+C, which then presses neither"}},
        // The wizard's text layout decides, not the count of characters: the same forty
        // characters fit as letters and blanks, and do not with the memo's tab stops.
        Fault{"FortyCharactersThatFit",
              "Page2",
              "Line1=Looking for the device ...",
              "Line1=Looking for the device now, wait for it.",
              0,
              {}},
        Fault{"FortyCharactersWithTabsThatDoNot",
              "Page2",
              "Line1=Looking for the device ...",
              "Line1=Looking\tfor\tthe\tdevice\tnow,\twait for it.",
              0,
              {"installer.ini:%1: warning: [Page2] Line1 is "}}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// The kit's own script: nothing to say, also on a station without a login session (no
// XDG_RUNTIME_DIR), and one picture per section in the flow's order.
TEST_F(Pages, KitScriptIsSilentAndEveryPageIsPictured) {
    // No folder named preview exists yet, so the tool has to create both levels of preview/new.
    // The relative name given to it and the absolute `out` are the same place, because it runs in
    // the work folder.
    writeScript(KitScript);
    const QString out = Work.filePath(QStringLiteral("preview/new"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));

    const PagesResult result = run({QStringLiteral("--script"), QStringLiteral("installer.ini"),
                                    QStringLiteral("--out"), QStringLiteral("preview/new")},
                                   environment);

    EXPECT_EQ(result.exitCode, 0) << text(result.err);
    // Both streams must be empty, not just free of findings. Qt itself writes a message to the
    // error stream when it misses XDG_RUNTIME_DIR, and that would fail the test too.
    EXPECT_EQ(result.out, QString());
    EXPECT_EQ(result.err, QString());
    // The two-digit numbers make the order by name the same as the order in the flow, so one
    // comparison checks the names, the order and that there are no further files. Without the
    // leading zero, 10 would sort before 2.
    const QStringList expected{"01-PageWelcome_withDriver.png",
                               "02-PageWelcome_noDriver.png",
                               "03-Page1a.png",
                               "04-Page1b.png",
                               "05-Page2.png",
                               "06-Page2b.png",
                               "07-Page3.png",
                               "08-Page4.png",
                               "09-ErrorWinToOld.png",
                               "10-missing_driver_file.png",
                               "11-NoUSBDriver.png",
                               "12-missing_dataloader.png",
                               "13-comport_not_found.png",
                               "14-SoftwareLoader_not_ok.png",
                               "15-SoftwareLoader_no_responce.png"};
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), expected);
    for (const QString& file : expected) {
        // The reader takes the size from the file's header without decoding the picture. 642 x 307
        // is the whole page, taller than the picture area of 642 x 229 within it.
        EXPECT_EQ(QImageReader(QDir(out).filePath(file)).size(), QSize(642, 307)) << text(file);
    }
}

// The kit's source folder, as a kit maker's own: the bridge access script the kit's build adds
// beside the script is not looked for there, while any other driver installer still is.
TEST_F(Pages, SourceFolderNeedsNotHoldWhatTheBuildAdds) {
    const QString source = QStringLiteral(KIT_SOURCE_FOLDER "/installer.ini");
    // The first half proves something only while the access script is absent from the source
    // folder, so a copy lying there stops the test.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral(KIT_SOURCE_FOLDER "/usb-bridge-access.sh")));
    const PagesResult result = run({QStringLiteral("--script"), source});
    EXPECT_EQ(result.exitCode, 0) << text(result.out);
    EXPECT_EQ(result.out, QString());

    // With the access script gone from the work folder as well, USBDRIVER64 still names it while
    // USBDRIVER32 names another missing file. Only the second may be reported, which the count of
    // one line at the end confirms.
    ASSERT_TRUE(QFile::remove(Work.filePath(QStringLiteral("usb-bridge-access.sh"))));
    int line = 0;
    writeScript(edited(KitScript, QStringLiteral("public"),
                       QStringLiteral("USBDRIVER32=usb-bridge-access.sh"),
                       QStringLiteral("USBDRIVER32=bridge-setup.sh"), &line));
    const PagesResult other = run({QStringLiteral("--script"), QStringLiteral("installer.ini")});
    EXPECT_EQ(other.exitCode, 6);
    EXPECT_TRUE(other.out.startsWith(
        QStringLiteral("installer.ini:%1: error: [public] USBDRIVER32 \"bridge-setup.sh\": no such "
                       "file beside the script")
            .arg(line)))
        << text(other.out);
    EXPECT_EQ(other.out.count(u'\n'), 1) << text(other.out);
}

// Without --script: the script in the current folder (when no kit is installed here), and a
// script that cannot be read is an error of its own.
TEST_F(Pages, ReadsTheScriptInTheCurrentFolderByDefault) {
    // An installed kit's script comes before the one in the current folder, so on such a machine
    // the run would read a different file from the one written here.
    if (QFileInfo::exists(QStringLiteral("/usr/lib/tindra-kit/installer.ini"))) {
        GTEST_SKIP() << "the kit is installed on this machine: its script is the default";
    }
    // The repeated section is a mark that the kit's own script does not have: its finding proves
    // that the script in the work folder was read. It is a warning, so the exit code stays 0.
    writeScript(KitScript + QStringLiteral("[Page3]\nLine1=again\n"));
    const PagesResult result = run({});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("installer.ini:")) &&
                result.out.contains(QStringLiteral("[Page3] section given twice")))
        << text(result.out);

    // No line number stands in this finding, since there is no text to count lines in.
    const PagesResult missing = run({QStringLiteral("--script"), QStringLiteral("absent.ini")});
    EXPECT_EQ(missing.exitCode, 6);
    EXPECT_TRUE(
        missing.out.startsWith(QStringLiteral("absent.ini: error: cannot read the page script")))
        << text(missing.out);
}

TEST_F(Pages, JsonListsTheFindingsAndThePages) {
    int line = 0;
    writeScript(edited(KitScript, QStringLiteral("Page1a"),
                       QStringLiteral("PagePicture=pictures\\usb.jpg"),
                       QStringLiteral("PagePicture=pictures\\absent.jpg"), &line));

    // The pictures are asked for in the same run as the faulty script, because an error must not
    // keep the pages from being drawn: all 15 are still listed below and the picture file checked
    // exists.
    const PagesResult result =
        run({QStringLiteral("--script"), QStringLiteral("installer.ini"), QStringLiteral("--json"),
             QStringLiteral("--out"), QStringLiteral("preview")});

    EXPECT_EQ(result.exitCode, 6);
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    EXPECT_EQ(report[QStringLiteral("errors")].toInt(), 1) << text(result.out);
    EXPECT_EQ(report[QStringLiteral("warnings")].toInt(), 0);
    // The report repeats the exit code of the process, so a reader of the JSON alone learns the
    // outcome.
    EXPECT_EQ(report[QStringLiteral("exit_code")].toInt(), 6);
    const QJsonArray findings = report[QStringLiteral("findings")].toArray();
    ASSERT_EQ(findings.size(), 1);
    const QJsonObject finding = findings[0].toObject();
    EXPECT_EQ(finding[QStringLiteral("severity")].toString(), QStringLiteral("error"));
    EXPECT_EQ(finding[QStringLiteral("section")].toString(), QStringLiteral("Page1a"));
    EXPECT_EQ(finding[QStringLiteral("line")].toInt(), line);
    EXPECT_TRUE(
        finding[QStringLiteral("message")].toString().contains(QStringLiteral("no such file")));
    const QJsonArray pages = report[QStringLiteral("pages")].toArray();
    // Fatal, as the next line takes the entry at index 9.
    ASSERT_EQ(pages.size(), 15);
    // Places count from 1, so index 9 is place 10. This page is chosen because its section name
    // ends in a colon: the report keeps the colon, the file name drops it. The picture's path is
    // absolute although --out was relative.
    const QJsonObject tenth = pages[9].toObject();
    EXPECT_EQ(tenth[QStringLiteral("place")].toInt(), 10);
    EXPECT_EQ(tenth[QStringLiteral("section")].toString(), QStringLiteral("missing_driver_file:"));
    EXPECT_EQ(tenth[QStringLiteral("picture")].toString(),
              QDir(Work.filePath(QStringLiteral("preview")))
                  .filePath(QStringLiteral("10-missing_driver_file.png")));
    EXPECT_TRUE(QFile::exists(tenth[QStringLiteral("picture")].toString()));
}

// The encoding taken is named (JSON); a script without a mark that holds letters beyond ASCII
// is read differently on Windows, and a character no font of this system has shows as a box. A
// script the Windows kit's build stops on is an error: one that is neither UTF-8 nor marked, one
// in an encoding named with --encoding (as the build is given it) that does not hold, an
// encoding nobody knows.
const char* const EncodingCases[] = {"Utf8WithoutMark",  "Utf8WithMark",    "Utf16WithMark",
                                     "Windows1252",      "Ascii",           "NoFontHasIt",
                                     "Windows1250Named", "NamedButNotInIt", "UnknownName",
                                     "Utf8MarkNotUtf8",  "MarkWinsOverName"};

// The parameter is an index and not the case itself, because the cases are built from KitScript,
// which is loaded only in SetUp, long after gtest has registered the tests.
class PagesEncoding : public Pages, public testing::WithParamInterface<int> {};

// Builds all the cases, then runs the one chosen by the index: its bytes become the script, and
// the JSON report is compared for encoding, exit code, findings and the first line of Page3.
TEST_P(PagesEncoding, IsNamedAndWarnedAboutWhereSystemsReadOrShowItDifferently) {
    // Each line shows with the fonts of this machine: Western, Polish, Greek and Cyrillic.
    const QString lines = QStringLiteral("Line1=Grüße aus Łódź\nLine2=Ελλάδα, Россия\n");
    // Set anew by each call of withLines while the table is built. Each call replaces the same
    // text at the same place, so the value left at the end is right for whichever case runs.
    int line = 0;
    const auto withLines = [this, &line](const QString& text) {
        // Takes out Line1 and Line2 together, so a case that gives only Line1 leaves the page
        // without a Line2.
        return edited(KitScript, QStringLiteral("Page3"),
                      QStringLiteral("Line1=Updating the firmware ...\nLine2=\n"), text, &line);
    };
    // The encoder writes no byte-order mark by default, so the case puts the bytes FF FE in front
    // itself.
    QStringEncoder utf16(QStringConverter::Utf16LE);
    // U+0378 is not assigned in Unicode, so no font is expected to have a picture for it.
    const QString unassigned = QString::fromUcs4(U"\U00000378");
    // "Line1=Łódź, čeština\n" in Windows-1250.
    const QByteArray central("Line1=\xA3\xF3\x64\x9F, \xE8\x65\x9A\x74ina\n");
    // Names for the bool in Finding, so that a row of the table reads as warning or error.
    constexpr bool warning = false;
    constexpr bool error = true;
    // Where a finding is: the line of Line1 in [Page3], the first line (outside any section), or
    // the whole script (no line).
    enum class At { Line1, FirstLine, Script };
    struct Finding {
        bool error;
        At at;
        // The start of its message.
        QString message;
    };
    // toLatin1 serves for Windows-1252 because both give ü the byte 0xFC; 0x81 stands for nothing
    // in Windows-1252, so it cannot convert. The Windows-1250 bytes cannot pass through a QString
    // unchanged, so the character 1 holds their place until the text is encoded. The Ascii case
    // needs the rest of the kit's script to be plain ASCII.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList arguments;
        const char* encoding;
        // The page's first line as the wizard shows it; empty: not looked at.
        QString shown;
        // The complete list in reported order; empty means that nothing may be found.
        QList<Finding> findings;
    } cases[] = {
        {"Utf8WithoutMark",
         withLines(lines).toUtf8(),
         {},
         "UTF-8",
         QStringLiteral("Grüße aus Łódź"),
         {{warning, At::Line1,
           "read as UTF-8, with letters beyond ASCII and no byte-order mark: on Windows this "
           "reads in the user's code page"}}},
        {"Utf8WithMark",
         "\xEF\xBB\xBF" + withLines(lines).toUtf8(),
         {},
         "UTF-8 with its byte-order mark",
         QStringLiteral("Grüße aus Łódź"),
         {}},
        {"Utf16WithMark",
         "\xFF\xFE" + QByteArray(utf16(withLines(lines))),
         {},
         "UTF-16LE with its byte-order mark",
         QStringLiteral("Grüße aus Łódź"),
         {}},
        {"Windows1252",
         withLines(QStringLiteral("Line1=Grüße\n")).toLatin1(),
         {},
         "Windows-1252 (it is not valid UTF-8)",
         QStringLiteral("Grüße"),
         {{error, At::Line1,
           "byte 0xFC is not UTF-8: the Windows kit's build stops on it unless its encoding is "
           "named; name it (iconv's name, e.g. windows-1250) with "
           "-DTINDRA_PAGE_SCRIPT_ENCODING=NAME for the build and --encoding NAME here"}}},
        {"Ascii",
         withLines(QStringLiteral("Line1=plain\n")).toUtf8(),
         {},
         "ASCII",
         QStringLiteral("plain"),
         {}},
        {"NoFontHasIt",
         "\xEF\xBB\xBF" + withLines(QStringLiteral("Line1=a %1 b\n").arg(unassigned)).toUtf8(),
         {},
         "UTF-8 with its byte-order mark",
         QStringLiteral("a %1 b").arg(unassigned),
         {{warning, At::Line1,
           QStringLiteral("Line1 holds characters that no font of this system shows (%1)")
               .arg(unassigned)}}},
        {"Windows1250Named",
         withLines(QStringLiteral("\x01")).toUtf8().replace('\x01', central),
         {QStringLiteral("--encoding"), QStringLiteral("windows-1250")},
         "windows-1250 (named with --encoding)",
         QStringLiteral("Łódź, čeština"),
         {{warning, At::Line1,
           "read as windows-1250 (named with --encoding), with letters beyond ASCII and no "
           "byte-order mark"}}},
        {"NamedButNotInIt",
         withLines(QStringLiteral("Line1=Gr\x81\n")).toLatin1(),
         {QStringLiteral("--encoding=windows-1252")},
         "Windows-1252 (it is not valid UTF-8)",
         {},
         {{error, At::Line1,
           "not windows-1252: byte 0x81 does not convert; the Windows kit's build stops on it "
           "with -DTINDRA_PAGE_SCRIPT_ENCODING=windows-1252"}}},
        {"UnknownName",
         withLines(QStringLiteral("Line1=Grüße\n")).toLatin1(),
         {QStringLiteral("--encoding"), QStringLiteral("windows-9999")},
         "Windows-1252 (it is not valid UTF-8)",
         QStringLiteral("Grüße"),
         {{error, At::Script,
           "--encoding windows-9999: this system knows no such encoding; the Windows kit's "
           "build stops on a name iconv does not know"}}},
        {"Utf8MarkNotUtf8",
         "\xEF\xBB\xBF" + withLines(QStringLiteral("Line1=Grüße\n")).toLatin1(),
         {},
         "UTF-8 with its byte-order mark",
         {},
         // The wizard on Linux reads it as Windows-1252, the mark as three letters.
         {{warning, At::FirstLine, "neither [section] nor key=value"},
          {error, At::Line1,
           "byte 0xFC is not UTF-8, though the script begins with the UTF-8 byte-order mark: "
           "the Windows kit's build stops on it"}}},
        {"MarkWinsOverName",
         "\xEF\xBB\xBF" + withLines(lines).toUtf8(),
         {QStringLiteral("--encoding"), QStringLiteral("windows-1250")},
         "UTF-8 with its byte-order mark",
         QStringLiteral("Grüße aus Łódź"),
         {}},
    };
    {
        const auto& c = cases[GetParam()];
        // The names and the cases are two lists that have to keep the same order and length. This
        // stops a run whose case is not the one its test name promises.
        ASSERT_STREQ(c.name, EncodingCases[GetParam()]);
        // Written directly, because writeScript would encode the text as UTF-8 and lose the very
        // bytes under test. The close is needed here: the file object is still alive when the tool
        // reads the script.
        QFile file(Work.filePath(QStringLiteral("installer.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();

        const PagesResult result =
            run(QStringList{QStringLiteral("--script"), QStringLiteral("installer.ini"),
                            QStringLiteral("--json")} +
                c.arguments);
        // One error among the findings is enough for exit code 6; warnings alone leave it at 0.
        const bool anError = std::any_of(c.findings.begin(), c.findings.end(),
                                         [](const Finding& f) { return f.error; });
        EXPECT_EQ(result.exitCode, anError ? 6 : 0) << c.name;
        const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
        EXPECT_EQ(report[QStringLiteral("encoding")].toString(), QLatin1String(c.encoding))
            << c.name;
        const QJsonArray found = report[QStringLiteral("findings")].toArray();
        // Fatal, since the loop uses its index for the expected list too.
        ASSERT_EQ(found.size(), c.findings.size()) << c.name << '\n' << text(result.out);
        for (qsizetype i = 0; i < found.size(); ++i) {
            const Finding& expected = c.findings[i];
            const QJsonObject finding = found[i].toObject();
            EXPECT_EQ(finding[QStringLiteral("severity")].toString(),
                      expected.error ? QStringLiteral("error") : QStringLiteral("warning"))
                << c.name;
            // Before the first header there is no section, and a finding on the whole script has
            // none either. A missing JSON value reads as an empty string, so both compare equal
            // here.
            EXPECT_EQ(finding[QStringLiteral("section")].toString(),
                      expected.at == At::Line1 ? QStringLiteral("Page3") : QString())
                << c.name;
            EXPECT_EQ(finding[QStringLiteral("line")].toInt(), expected.at == At::Line1       ? line
                                                               : expected.at == At::FirstLine ? 1
                                                                                              : 0)
                << c.name;
            EXPECT_TRUE(finding[QStringLiteral("message")].toString().startsWith(expected.message))
                << c.name << '\n'
                << text(finding[QStringLiteral("message")].toString());
        }
        // Page3 is the seventh page of the flow, hence index 6. The check of its section name
        // guards against reading another page if the flow changes.
        const QJsonObject page3 = report[QStringLiteral("pages")].toArray()[6].toObject();
        ASSERT_EQ(page3[QStringLiteral("section")].toString(), QStringLiteral("Page3"));
        // The title must come through unchanged in every case, also where the script as a whole
        // does not decode as named or marked.
        EXPECT_EQ(page3[QStringLiteral("title")].toString(),
                  QStringLiteral("Firmware update - Updating"));
        // Two cases leave this empty, both with bytes that do not convert in the encoding named or
        // marked.
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(page3[QStringLiteral("lines")].toArray().first().toString(), c.shown)
                << c.name;
        }
    }
}

// The range comes from the list of names, so a new case needs an entry there as well as in the
// table inside the test.
INSTANTIATE_TEST_SUITE_P(Scripts, PagesEncoding, testing::Range(0, int(std::size(EncodingCases))),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(EncodingCases[info.param]);
                         });

// Where a script stops being UTF-8 is named as the Windows kit's build names it: the lead byte
// of the first sequence that is cut short or not well-formed, and its line.
TEST_F(Pages, NamesTheFirstByteThatIsNotUtf8AndItsLine) {
    // The line the tail is appended to: a script with 200 line ends, the last at its very end,
    // gives 201.
    const int lastLine = int(KitScript.count(QLatin1Char('\n'))) + 1;
    // Each tail breaks UTF-8 in a different way. ED A0 80 would be U+D800 and F4 90 80 80 would be
    // U+110000, neither allowed. F0 9F 98 80 is a whole character, so only the FF after it counts.
    // E2 needs two more bytes and gets one, so E2 is named and not the 82 that follows.
    const struct {
        const char* name;
        QByteArray tail;
        const char* byte;
    } cases[] = {
        {"a lone continuation byte", "\x80", "0x80"},
        {"an overlong form", "a\xC0\xAF", "0xC0"},
        {"a surrogate", "\xED\xA0\x80", "0xED"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "0xF4"},
        {"after a well-formed character", "\xF0\x9F\x98\x80\xFF", "0xFF"},
        {"cut short at the end", "\xE2\x82", "0xE2"},
    };
    for (const auto& c : cases) {
        QFile file(Work.filePath(QStringLiteral("installer.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The tail sits behind "; ", so it causes no finding of its own as a key or section. No
        // line end follows, so the last case really is cut short by the end of the file.
        file.write(KitScript.toUtf8() + "; " + c.tail);
        file.close();

        const PagesResult result =
            run({QStringLiteral("--script"), QStringLiteral("installer.ini")});
        EXPECT_EQ(result.exitCode, 6) << c.name;
        // The name between the brackets is that of whichever section the kit's script ends with.
        // Checking the text before and after it separately keeps the test independent of that.
        EXPECT_TRUE(
            result.out.startsWith(QStringLiteral("installer.ini:%1: error: [").arg(lastLine)))
            << c.name << '\n'
            << text(result.out);
        EXPECT_TRUE(result.out.contains(QStringLiteral("] byte %1 is not UTF-8: ").arg(c.byte)))
            << c.name << '\n'
            << text(result.out);
        // One finding for the script, even where several bytes in a row are bad, as in ED A0 80.
        EXPECT_EQ(result.out.count(QLatin1Char('\n')), 1) << c.name << '\n' << text(result.out);
    }
}

// At Qt's scale factor (a desktop at 150 % or 200 %) every page is laid out whole at that many
// device pixels, its text in a face that scales, as many times as high as at 100 % (16 pixels
// where the designed face is installed; a taller stand-in face gets less, so ten lines fit).
TEST_F(Pages, PagesScaleWithQtsScaleFactor) {
    writeScript(KitScript);
    const struct {
        const char* factor;
        double scale;
        // The sizes are 642 x 307 times the factor, rounded: at 1.5 the height of 460.5 becomes
        // 461.
        QSize picture;
    } cases[] = {{"1", 1, {642, 307}}, {"1.5", 1.5, {963, 461}}, {"2", 2, {1284, 614}}};
    // Filled by the case with scale 1 and used by the later ones, so that case has to stay first
    // in the table.
    int unscaledPixels = 0;
    for (const auto& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for factor 1 too, so a scale factor in the environment of the test run does not
        // change the base measurement.
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(c.factor));
        const QString out = QStringLiteral("preview-") + QLatin1String(c.factor);
        const PagesResult result = run({QStringLiteral("--script"), QStringLiteral("installer.ini"),
                                        QStringLiteral("--out"), out, QStringLiteral("--json")},
                                       environment);
        EXPECT_EQ(result.exitCode, 0) << c.factor;
        const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
        // No finding at any scale also means that the lines of text still fit their pages when
        // enlarged.
        EXPECT_EQ(report[QStringLiteral("findings")].toArray().size(), 0)
            << c.factor << text(result.out);
        const QJsonObject memo = report[QStringLiteral("memo_font")].toObject();
        EXPECT_TRUE(memo[QStringLiteral("scalable")].toBool()) << c.factor;
        const int pixels = memo[QStringLiteral("pixel_height")].toInt();
        if (c.scale == 1) {
            unscaledPixels = pixels;
            EXPECT_GE(pixels, 12);
            EXPECT_LE(pixels, 16);
        }
        // A height of 16 must become 24 and 32; an odd one such as 13 becomes 20 at 1.5, from 19.5
        // rounded.
        EXPECT_EQ(pixels, qRound(unscaledPixels * c.scale)) << c.factor;
        const QDir pictures(Work.filePath(out));
        const QStringList files = pictures.entryList(QDir::Files);
        EXPECT_EQ(files.size(), 15) << c.factor;
        for (const QString& file : files) {
            EXPECT_EQ(QImageReader(pictures.filePath(file)).size(), c.picture)
                << c.factor << ' ' << text(file);
        }
    }
}

// USBMODEMNAME against the device names the kit's bridges get (\Device\Silabser0 for a CP210x):
// a warning, with the name to write, when it finds none of them; nothing when it finds one, may
// reach into the port's number, or when a bridge's name is not known (that one may be it).
TEST_F(Pages, ModemNameMustFindOneOfTheKitsBridges) {
    // The form of arg with several values fills all places in one pass, so putting "%1" in for %1
    // keeps that place open for the line number, which is known only after the edit. Chained calls
    // would fill it again with the next value.
    const auto notFound = [](const QString& what, const QString& names, const QString& write) {
        return QStringLiteral(
                   "installer.ini:%1: warning: [public] %2 is in no device name of the kit's "
                   "USB bridges (%3): the wizard would never find the device; write %4\n")
            .arg(QStringLiteral("%1"), what, names, write);
    };
    // The name is looked for inside the device name in capitals: SER0 is within \DEVICE\SILABSER0,
    // and VCP12 fits VCP with a port number. SILABSER0X fails, as X is no digit. CH341SER passes
    // only because the name for 1a86:7523 is not known. Two bridges with the same device name are
    // both listed, but the name to write appears once; different names are joined with "or".
    const struct {
        const char* modemLine;  // instead of USBMODEMNAME=SILABSER; empty: left out
        QStringList bridges;    // --bridge values
        QString warning;        // "%1" the line; empty: no finding
    } cases[] = {
        {"USBMODEMNAME=SILABSER", {"10c4:ea60"}, {}},
        {"USBMODEMNAME=SILABSER", {"10C4:EA70"}, {}},
        {"USBMODEMNAME=VCP", {"0403:6015"}, {}},
        {"USBMODEMNAME=PROLIFIC", {"067b:23a3"}, {}},
        {"USBMODEMNAME=SER0", {"10c4:ea60"}, {}},
        {"USBMODEMNAME=\\DEVICE\\VCP12", {"0403:6001"}, {}},
        {"USBMODEMNAME=VCP", {"10c4:ea60,0403:6001"}, {}},
        {"USBMODEMNAME=CH341SER", {"10c4:ea60", "1a86:7523"}, {}},
        {"USBMODEMNAME=VCP",
         {"10c4:ea60"},
         notFound("USBMODEMNAME \"VCP\"", "10c4:ea60 is \\Device\\Silabser<n>", "SILABSER")},
        {"USBMODEMNAME=SILABSER0X",
         {"10c4:ea60"},
         notFound("USBMODEMNAME \"SILABSER0X\"", "10c4:ea60 is \\Device\\Silabser<n>", "SILABSER")},
        {"USBMODEMNAME=USBSER",
         {"10c4:ea60", "10c4:ea71"},
         notFound("USBMODEMNAME \"USBSER\"",
                  "10c4:ea60 is \\Device\\Silabser<n>, 10c4:ea71 is \\Device\\Silabser<n>",
                  "SILABSER")},
        {"USBMODEMNAME=SILABSERIAL",
         {"0403:6001", "067b:2303"},
         notFound("USBMODEMNAME \"SILABSERIAL\"",
                  "0403:6001 is \\Device\\VCP<n>, 067b:2303 is \\Device\\ProlificSerial<n>",
                  "VCP or PROLIFICSERIAL")},
        {"",
         {"0403:6001"},
         notFound("USBMODEMNAME (not given, so \"SILABSER\")", "0403:6001 is \\Device\\VCP<n>",
                  "VCP")},
    };
    // Counted in the unedited script, which is enough because the edit comes after the header and
    // cannot move it.
    const int publicLine =
        int(KitScript.left(KitScript.indexOf(QStringLiteral("[public]\n"))).count(u'\n')) + 1;
    for (const auto& c : cases) {
        // Adds the case's key and bridges to the failures inside this loop pass, since the checks
        // themselves do not name them.
        SCOPED_TRACE(c.modemLine + (u' ' + c.bridges.join(u' ')).toStdString());
        int line = 0;
        // The line end belongs to the text replaced, so leaving the key out removes its whole line
        // and no blank one stays. `line` then points at whatever followed the key, which is why
        // the comparison below uses publicLine for that case.
        writeScript(edited(KitScript, QStringLiteral("public"),
                           QStringLiteral("USBMODEMNAME=SILABSER\n"),
                           *c.modemLine ? QLatin1String(c.modemLine) + u'\n' : QString(), &line));
        QStringList arguments{QStringLiteral("--script"), QStringLiteral("installer.ini")};
        for (const QString& bridge : c.bridges) {
            arguments << QStringLiteral("--bridge") << bridge;
        }

        const PagesResult result = run(arguments);

        // These findings are warnings, so the exit code is 0 for every row, with or without one.
        EXPECT_EQ(result.exitCode, 0) << text(result.err);
        // Without the key, the finding stands at the section's line.
        EXPECT_EQ(result.out, c.warning.isEmpty()
                                  ? QString()
                                  : c.warning.arg(*c.modemLine ? line : publicLine));
    }

    // A name in small letters stays an error of its own: it finds nothing at all.
    int line = 0;
    writeScript(edited(KitScript, QStringLiteral("public"), QStringLiteral("USBMODEMNAME=SILABSER"),
                       QStringLiteral("USBMODEMNAME=vcp"), &line));
    // The bridge is given so that the device name check could speak as well: vcp is not in
    // Silabser either. The count of one line shows that the small letters are reported alone.
    const PagesResult small = run({QStringLiteral("--script"), QStringLiteral("installer.ini"),
                                   QStringLiteral("--bridge"), QStringLiteral("10c4:ea60")});
    EXPECT_EQ(small.exitCode, 6);
    EXPECT_TRUE(small.out.startsWith(
        QStringLiteral("installer.ini:%1: error: [public] USBMODEMNAME \"vcp\" has small letters")
            .arg(line)))
        << text(small.out);
    EXPECT_EQ(small.out.count(u'\n'), 1) << text(small.out);
}

// The JSON names the bridges checked against: those of --bridge, else those built in, each with
// its device name where known.
TEST_F(Pages, JsonNamesTheBridgesCheckedAgainst) {
    writeScript(KitScript);
    // Returns the report's list of bridges for the given options. A report that is missing or not
    // valid JSON gives an empty array, which then fails the caller's comparison.
    const auto bridgesOf = [this](const QStringList& arguments) {
        const PagesResult result =
            run(QStringList{QStringLiteral("--script"), QStringLiteral("installer.ini"),
                            QStringLiteral("--json")} +
                arguments);
        EXPECT_EQ(result.exitCode, 0) << text(result.out);
        return QJsonDocument::fromJson(result.out.toUtf8())[QStringLiteral("bridges")].toArray();
    };

    // Tries both ways to write the option, a list with a comma and a repeated option. The values
    // add up in the order given, and 1A86 comes back in small letters.
    const QJsonArray named = bridgesOf({QStringLiteral("--bridge=0403:6001,1A86:7523"),
                                        QStringLiteral("--bridge"), QStringLiteral("10c4:ea60")});
    // Order counts when arrays are compared. The null marks a bridge that is accepted although its
    // device name is not known.
    const QJsonArray expected{
        QJsonObject{{"id", "0403:6001"}, {"device_name", "VCP"}},
        QJsonObject{{"id", "1a86:7523"}, {"device_name", QJsonValue::Null}},
        QJsonObject{{"id", "10c4:ea60"}, {"device_name", "Silabser"}},
    };
    EXPECT_EQ(named, expected);

    QStringList ids;
    for (const QJsonValue& bridge : bridgesOf({})) {
        ids << bridge[QStringLiteral("id")].toString();
    }
    // TINDRA_KIT_BRIDGES is set when the test is built. The comparison is of text, so it has to
    // list the ids in the tool's order, in small letters and with commas without blanks.
    EXPECT_EQ(ids.join(u','), QStringLiteral(TINDRA_KIT_BRIDGES));
}

TEST_F(Pages, RefusesABadCommandLine) {
    // An option without its value, an unknown option, a value for an option that takes none, and a
    // bridge without the colon between its two numbers.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--script")}, QStringList{QStringLiteral("--fast")},
          QStringList{QStringLiteral("--json=yes")},
          QStringList{QStringLiteral("--bridge"), QStringLiteral("10c4-ea60")}}) {
        const PagesResult result = run(arguments);
        // 2 is kept apart from the 6 for errors in a script. This test writes no script to the
        // work folder, so the command line has to be refused before a script is looked for.
        EXPECT_EQ(result.exitCode, 2) << text(arguments.join(u' '));
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("tindra-cli: "))) << text(result.err);
    }
}

}  // namespace
