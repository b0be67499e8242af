// The wizard's page flow on its real window: buttons clicked, the USB port looked for in a
// stand-in sysfs, the driver helper and the flasher run as child processes (the real flasher
// against the simulated device, or a stand-in where only it can produce the case).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "DeviceSim.h"
#include "FlashCheck.h"
#include "FlasherProcess.h"
#include "Printers.h"
#include "Unit2.h"

namespace {

const QString Port = QStringLiteral("COM33");  // ttyUSB0 by the port-name rule

// Every section the flow can lay out, titled with its own name, so that the window titles tell
// which sections were laid out and in which order.
const char* const Sections[] = {"PageWelcome_withDriver",
                                "PageWelcome_noDriver",
                                "Page1a",
                                "Page1b",
                                "Page2",
                                "Page2b",
                                "Page3",
                                "Page4",
                                "ErrorWinToOld",
                                "missing_driver_file:",
                                "NoUSBDriver",
                                "missing_dataloader",
                                "comport_not_found",
                                "SoftwareLoader_not_ok",
                                "SoftwareLoader_no_responce"};

// Fast device: no line-rate pacing and no device time for erase and write.
std::vector<std::string> fastDevice(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--no-pacing", "--erase-ms", "0", "--write-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void click(QAbstractButton* button) {
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// A kit folder (wizard, page script, driver helper, flasher) and a stand-in sysfs, both in a
// temporary folder, and the wizard's window on them.
class Wizard : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        StartDirectory = QDir::currentPath();
        QDir().mkpath(sysfs());
        setenv("NORVCOMM_SYSFS_ROOT", qPrintable(sysfs()), 1);
        // The user's own folders, where the flasher runs when the kit folder takes no files.
        setenv("XDG_DATA_HOME", qPrintable(Temp.filePath(QStringLiteral("user-data"))), 1);
        unsetenv("FLASHER_STANDIN");
        unsetenv("FLASHER_STANDIN_MS");
    }

    void TearDown() override {
        Form.reset();
        QDir::setCurrent(StartDirectory);
    }

    QString kit(const QString& name = {}) const {
        return Temp.filePath(QStringLiteral("kit/") + name);
    }
    QString sysfs() const { return Temp.filePath(QStringLiteral("sys")); }
    QString userStatusFile() const {
        return Temp.filePath(QStringLiteral("user-data/tindra-kit/flasher/status.dat"));
    }

    // The page script, with `extra` lines added to the sections it names.
    void writeScript(const QMap<QString, QByteArray>& extra = {}) {
        QByteArray script =
            "[public]\nUSBDRIVER64=drivers\\helper.sh\nUSBDRIVER32=drivers\\helper.sh\n" +
            extra.value(QStringLiteral("public"));
        for (const char* section : Sections) {
            script += QByteArray("[") + section + "]\nPageTitle=" + section + '\n' +
                      extra.value(QLatin1String(section));
        }
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (!script.contains('[' + it.key().toUtf8() + ']')) {
                script += '[' + it.key().toUtf8() + "]\n" + it.value();
            }
        }
        writeFile(kit(QStringLiteral("installer.ini")), script);
    }

    // The driver helper: notes its current directory in helper-runs.txt in the kit folder.
    void addHelper() {
        const QString helper = kit(QStringLiteral("drivers/helper.sh"));
        writeFile(helper,
                  "#!/bin/sh\npwd >>'" + kit(QStringLiteral("helper-runs.txt")).toUtf8() + "'\n");
        QFile::setPermissions(helper, QFile::permissions(helper) | QFile::ExeOwner);
    }

    QStringList helperRuns() const {
        return QString::fromUtf8(readFile(kit(QStringLiteral("helper-runs.txt"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void addFlasher(const QString& program) {
        ASSERT_TRUE(QFile::link(program, kit(PageFlow::FlasherFileName)));
    }

    // What a user might try while the wizard takes no input: the close box, every button by
    // mouse or key. True when the window agreed to close.
    static bool tryEveryInput(TForm2& form) {
        const bool closed = form.close();
        QTest::mouseClick(form.btnm, Qt::LeftButton);
        QTest::mouseClick(form.Btnl, Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
        QTest::keyClick(form.btnr, Qt::Key_Space);
        return closed;
    }

    QStringList standinRuns() const {
        return QString::fromUtf8(readFile(kit(QStringLiteral("standin-runs.txt"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The bridge shows up in sysfs as ttyUSB0 served by cp210x.
    void plugBridge() {
        const QString device = sysfs() + QStringLiteral("/class/tty/ttyUSB0/device");
        ASSERT_TRUE(QDir().mkpath(device));
        ASSERT_TRUE(QFile::link(QStringLiteral("../../../../bus/usb-serial/drivers/cp210x"),
                                device + QStringLiteral("/driver")));
    }

    // A port for the stand-in flasher: a plain file behind the COM link, which the device map
    // takes for a terminal this user may use.
    void publishPlainPort() {
        const QString ports = Temp.filePath(QStringLiteral("ports"));
        QDir().mkpath(ports);
        writeFile(ports + QStringLiteral("/node"), {});
        ASSERT_TRUE(QFile::link(ports + QStringLiteral("/node"), ports + QLatin1Char('/') + Port));
        setenv("NORVCOMM_PORT_DIR", qPrintable(ports), 1);
    }

    TForm2& start() {
        Form = std::make_unique<TForm2>(kit(QStringLiteral("installer")));
        Form->setMessageBox(
            [this](QMessageBox::Icon, const QString& text) { Messages.append(text); });
        Titles = std::make_unique<QSignalSpy>(Form.get(), &QWidget::windowTitleChanged);
        Form->FormCreate();
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        return *Form;
    }

    // The sections laid out since the last call, in order.
    QStringList laidOut() {
        QStringList sections;
        for (const QList<QVariant>& signal : *Titles) {
            sections << signal.at(0).toString();
        }
        Titles->clear();
        return sections;
    }

    QTemporaryDir Temp;
    QString StartDirectory;
    std::unique_ptr<TForm2> Form;
    std::unique_ptr<QSignalSpy> Titles;
    QStringList Messages;
};

TEST_F(Wizard, UsualCourseWithTheRealFlasher) {
    DeviceSim device(fastDevice(), Port.toStdString());
    ASSERT_TRUE(device.running());
    writeScript({{"Page2", "Timeout_in_s=20\n"}});
    addHelper();
    addFlasher(QStringLiteral(TINDRA_PATH));
    TForm2& form = start();
    EXPECT_EQ(laidOut(), QStringList{"PageWelcome_noDriver"});
    EXPECT_EQ(form.flow().activePage(), 0);
    EXPECT_EQ(form.flow().ops(), 10);
    EXPECT_TRUE(form.flow().usbComPort().isEmpty());

    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page1a", "Page1b"}));
    // The helper ran in its own folder.
    EXPECT_EQ(helperRuns(),
              QStringList{QFileInfo(kit(QStringLiteral("drivers"))).canonicalFilePath()});
    EXPECT_TRUE(form.flow().canclose());

    // The bridge comes while page 2 waits.
    QTimer::singleShot(1500, [this] { plugBridge(); });
    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page2", "Page2b"}));
    EXPECT_EQ(form.flow().usbComPort(), Port);

    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "Page4"}));
    EXPECT_EQ(form.flow().activePage(), 4);
    EXPECT_TRUE(form.flow().canclose());
    EXPECT_EQ(readFile(kit(QStringLiteral("status.dat"))), "OK");
    EXPECT_FALSE(QFileInfo::exists(userStatusFile()));
    EXPECT_EQ(QDir::currentPath(), QFileInfo(kit()).canonicalFilePath());

    // Continue on page 4 goes nowhere.
    click(form.btnr);
    EXPECT_EQ(laidOut(), QStringList{});
    EXPECT_TRUE(Messages.isEmpty());

    device.stop();
    const std::vector<std::uint8_t> flash = device.flash();
    ASSERT_FALSE(flash.empty());
    EXPECT_NE(flash[0], 0xFF) << "nothing was written";
}

// Immutable (chattr +i): not even root may create a file in the kit folder, as nobody may under
// Program Files or on a read-only share.
class ImmutableFolder {
public:
    explicit ImmutableFolder(QString folder) : Folder(std::move(folder)) {
        Set = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), Folder}) == 0;
    }
    ~ImmutableFolder() {
        if (Set) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), Folder});
        }
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    bool set() const { return Set; }

private:
    QString Folder;
    bool Set = false;
};

// The flasher cannot leave its result in a kit folder that takes no files: it runs in the user's
// own folder, where the wizard reads the result.
TEST_F(Wizard, KitFolderThatTakesNoFilesUpdatesThroughTheUsersFolder) {
    constexpr std::uint32_t BootStart = 0xF800;
    DeviceSim device(fastDevice(), Port.toStdString());
    ASSERT_TRUE(device.running());
    plugBridge();
    writeScript({{"Page2", "Timeout_in_s=5\n"}});
    addFlasher(QStringLiteral(TINDRA_PATH));
    const ImmutableFolder locked(kit());
    ASSERT_TRUE(locked.set());
    QFile probe(kit(QStringLiteral("probe")));
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly)) << "the kit folder still takes files";

    TForm2& form = start();
    EXPECT_EQ(laidOut(), QStringList{"PageWelcome_withDriver"});
    click(form.btnr);
    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page1a", "Page1b", "Page2", "Page2b"}));
    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "Page4"}));
    EXPECT_EQ(readFile(userStatusFile()), "OK");
    EXPECT_FALSE(QFileInfo::exists(kit(QStringLiteral("status.dat"))));
    // The wizard itself stays in the kit folder, where its pictures are found.
    EXPECT_EQ(QDir::currentPath(), QFileInfo(kit()).canonicalFilePath());
    EXPECT_TRUE(Messages.isEmpty());

    device.stop();
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));
}

// A folder guard may allow the wizard and refuse the flasher. The kit's flasher here runs the real
// one in a mount namespace of its own where the kit folder is read-only, while the wizard still
// writes there: the flasher leaves its result in the user's folder and the wizard finds it.
TEST_F(Wizard, FlasherThatMayNotWriteWhereTheWizardMayLeavesItsResultInTheUsersFolder) {
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-m"), QStringLiteral("true")}) != 0) {
        GTEST_SKIP() << "no mount namespace for this user";
    }
    constexpr std::uint32_t BootStart = 0xF800;
    DeviceSim device(fastDevice(), Port.toStdString());
    ASSERT_TRUE(device.running());
    plugBridge();
    writeScript({{"PageWelcome_withDriver", "nextpage=PAGE3\n"}});
    const QString flasher = kit(PageFlow::FlasherFileName);
    writeFile(flasher,
              "#!/bin/sh\n"
              "exec unshare -m sh -c 'mount --bind \"$1\" \"$1\" && "
              "mount -o remount,bind,ro \"$1\" && cd \"$1\" && shift && "
              "exec \"$0\" \"$@\"' '" TINDRA_PATH "' \"$PWD\" \"$@\"\n");
    QFile::setPermissions(flasher, QFile::permissions(flasher) | QFile::ExeOwner);
    writeFile(userStatusFile(), "Error during writing");

    TForm2& form = start();
    laidOut();
    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "Page4"}));
    EXPECT_FALSE(QFileInfo::exists(kit(QStringLiteral("status.dat"))));
    EXPECT_EQ(readFile(userStatusFile()), "OK");
    EXPECT_TRUE(Messages.isEmpty());

    device.stop();
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));
}

// The user's folder is looked at only when the kit folder has no result, and an old result
// there is removed before the flasher starts, so it never speaks for a run that left none.
TEST_F(Wizard, ResultInTheUsersFolderCountsOnlyForTheRunThatLeftIt) {
    publishPlainPort();
    plugBridge();
    writeScript({{"PageWelcome_withDriver", "nextpage=PAGE3\n"},
                 {"PageWelcome_noDriver", "nextpage=PAGE3\n"},
                 {"SoftwareLoader_not_ok", "Line2={ERRORTEXT}\n"}});
    addFlasher(QStringLiteral(FLASHER_STANDIN_PATH));
    const struct {
        const char* standin;
        const char* section;
    } cases[] = {
        {"nothing", "SoftwareLoader_no_responce"},
        {"write:Error during writing", "SoftwareLoader_not_ok"},
        {"write:OK", "Page4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standin);
        setenv("FLASHER_STANDIN", c.standin, 1);
        writeFile(userStatusFile(), "OK");
        TForm2& form = start();
        laidOut();
        click(form.btnr);
        EXPECT_EQ(laidOut(), (QStringList{"Page3", c.section}));
        EXPECT_FALSE(QFileInfo::exists(userStatusFile()));
        Form.reset();
    }
}

TEST_F(Wizard, DevicePresentAtStartSkipsTheHelper) {
    publishPlainPort();
    plugBridge();
    writeScript({{"Page2", "Timeout_in_s=5\n"}});
    addHelper();
    TForm2& form = start();
    EXPECT_EQ(laidOut(), QStringList{"PageWelcome_withDriver"});
    EXPECT_EQ(form.flow().usbComPort(), Port);

    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page1a", "Page1b"}));
    EXPECT_TRUE(helperRuns().isEmpty());

    // Found at the first poll, laid out a second later.
    QElapsedTimer clock;
    clock.start();
    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page2", "Page2b"}));
    EXPECT_GE(clock.elapsed(), 990);
    EXPECT_LT(clock.elapsed(), 4000);
}

TEST_F(Wizard, PortPatternFromThePublicSection) {
    publishPlainPort();
    plugBridge();
    const struct {
        QByteArray line;
        bool found;
    } cases[] = {
        {"", true},  // missing key: SILABSER
        {"USBMODEMNAME=SILABSER0\n", true},
        {"USBMODEMNAME=silabser\n", false},  // the pattern is taken as written
        {"USBMODEMNAME=\n", false},          // present but empty finds nothing
        {"USBMODEMNAME=VCP\n", false},
    };
    for (const auto& c : cases) {
        writeScript({{"public", c.line}});
        TForm2& form = start();
        EXPECT_EQ(form.usb_driver_installed(), c.found) << c.line.constData();
        EXPECT_EQ(form.flow().usbComPort(), c.found ? Port : QString()) << c.line.constData();
    }
}

TEST_F(Wizard, NoDeviceWithinTheTimeout) {
    const struct {
        int timeout;
        int polls;
    } cases[] = {{3, 3}, {0, 1}, {-2, 1}};
    for (const auto& c : cases) {
        writeScript({{"Page2", "Timeout_in_s=" + QByteArray::number(c.timeout) + '\n'}});
        TForm2& form = start();
        form.Page1();
        laidOut();

        QElapsedTimer clock;
        clock.start();
        click(form.btnr);
        const qint64 elapsed = clock.elapsed();

        EXPECT_EQ(laidOut(), (QStringList{"Page2", "NoUSBDriver"})) << c.timeout;
        // One second after every poll; the upper bound only tells three polls from one.
        EXPECT_GE(elapsed, c.polls * 1000 - 10) << c.timeout;
        EXPECT_LT(elapsed, c.polls * 1000 + 1900) << c.timeout;
        EXPECT_TRUE(form.flow().canclose());
        EXPECT_TRUE(form.flow().usbComPort().isEmpty());
    }
}

// No driver installer where the script names it, or a folder there (an empty name names the
// kit's own folder): nothing is started, the error page shows and Page1b is laid over it.
TEST_F(Wizard, MissingDriverFileThenPage1bOverIt) {
    writeScript({{"missing_driver_file:", "ButtonRightText=try &again\nPanelColorRGB=#F6E4E4\n"},
                 {"Page1b", "Line1=ready\n"}});
    for (const bool folder : {false, true}) {
        if (folder) {
            ASSERT_TRUE(QDir().mkpath(kit(QStringLiteral("drivers/helper.sh"))));
        }
        TForm2& form = start();
        laidOut();

        click(form.btnr);
        EXPECT_EQ(laidOut(), (QStringList{"Page1a", "missing_driver_file:", "Page1b"})) << folder;
        EXPECT_EQ(form.flow().activePage(), 1);
        EXPECT_EQ(form.flow().actpage(), QStringLiteral("Page1b"));
        // What Page1b leaves unset stays from the error page.
        EXPECT_EQ(form.btnr->text(), QStringLiteral("try &again"));
        EXPECT_EQ(form.PanelUnten->palette().color(QPalette::Window), QColor(0xF6, 0xE4, 0xE4));
        EXPECT_EQ(form.memoLines().front(), QStringLiteral("ready"));
        EXPECT_TRUE(form.flow().canclose());
        Form.reset();
    }
}

// The flasher's run and result. Each case reaches page 3 with a click from the welcome page.
struct RunCase {
    const char* name;
    const char* standin;  // FLASHER_STANDIN; null: no flasher in the kit
    bool port;            // the device's port is present
    QByteArray before;    // status.dat before the run ("dir": a folder that holds a file)
    const char* section;  // laid out after "Page3"
    QString errortext;
    int standinRuns;
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class FlasherRun : public Wizard, public testing::WithParamInterface<RunCase> {};

TEST_P(FlasherRun, EndsOnTheFittingPage) {
    const RunCase& c = GetParam();
    if (c.port) {
        publishPlainPort();
        plugBridge();
    }
    writeScript(
        {{"PageWelcome_withDriver", "nextpage=page3\n"},
         {"PageWelcome_noDriver", "nextpage=page3\n"},
         {"SoftwareLoader_not_ok", "Line1=The update program reported:\nLine2={ERRORTEXT}\n"}});
    if (c.standin != nullptr) {
        addFlasher(QStringLiteral(FLASHER_STANDIN_PATH));
        setenv("FLASHER_STANDIN", c.standin, 1);
    }
    if (c.before == "dir") {
        writeFile(kit(QStringLiteral("status.dat/keep")), "x");
    } else if (!c.before.isEmpty()) {
        writeFile(kit(QStringLiteral("status.dat")), c.before);
    }
    TForm2& form = start();
    form.flow().setErrortext(QStringLiteral("from before"));
    laidOut();

    click(form.btnr);

    EXPECT_EQ(laidOut(), (QStringList{"Page3", c.section}));
    EXPECT_EQ(form.flow().activePage(), QLatin1String(c.section) == QLatin1String("Page4") ? 4 : 3);
    EXPECT_TRUE(form.flow().canclose());
    EXPECT_EQ(form.flow().errortext(), c.errortext);
    const QStringList runs = standinRuns();
    ASSERT_EQ(runs.size(), c.standinRuns);
    if (!runs.isEmpty()) {
        // One argument, the port; run in the kit folder.
        EXPECT_EQ(runs.front(),
                  Port + QStringLiteral(" 1 ") + QFileInfo(kit()).canonicalFilePath());
    }
    if (QLatin1String(c.section) == QLatin1String("SoftwareLoader_not_ok")) {
        const QStringList lines = form.memoLines();
        EXPECT_EQ(lines.at(1), c.errortext.split(QStringLiteral("\r\n")).front());
    }
    EXPECT_TRUE(Messages.isEmpty());
}

const QString Kept = QStringLiteral("from before");

INSTANTIATE_TEST_SUITE_P(
    Results, FlasherRun,
    testing::Values(
        RunCase{"ok", "write:OK", true, {}, "Page4", Kept, 1},
        RunCase{"okInSmallLettersWithBlanks", "write:  ok\\r\\n", true, {}, "Page4", Kept, 1},
        RunCase{"okWithAFullStop",
                "write:OK.",
                true,
                {},
                "SoftwareLoader_not_ok",
                QStringLiteral("OK.\r\n"),
                1},
        RunCase{"okAndASecondLine",
                "write:OK\\r\\nmore",
                true,
                {},
                "SoftwareLoader_not_ok",
                QStringLiteral("OK\r\nmore\r\n"),
                1},
        RunCase{"errorText",
                "write:Error during writing",
                true,
                {},
                "SoftwareLoader_not_ok",
                QStringLiteral("Error during writing\r\n"),
                1},
        RunCase{"noResultFile", "nothing", true, {}, "SoftwareLoader_no_responce", Kept, 1},
        RunCase{"staleOkIsNotTaken", "nothing", true, "OK", "SoftwareLoader_no_responce", Kept, 1},
        RunCase{"killedMidRun", "kill", true, "OK", "SoftwareLoader_no_responce", Kept, 1},
        RunCase{"resultFileCannotBeRemoved", "write:OK", true, "dir", "SoftwareLoader_no_responce",
                Kept, 0},
        RunCase{"missingFlasher", nullptr, true, {}, "missing_dataloader", Kept, 0},
        RunCase{"noComPort", "write:OK", false, {}, "comport_not_found", Kept, 0}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A write command left unanswered, and a device that stops taking bytes while a write command
// is due (the flasher's write then fails after its bound instead of waiting for ever).
struct WriteFault {
    const char* name;
    const char* fault;
};

void PrintTo(const WriteFault& fault, std::ostream* out) {
    *out << fault.name;
}

class FailedUpdate : public Wizard, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FailedUpdate, WithTheRealFlasherEndsOnTheErrorPage) {
    DeviceSim device(fastDevice({"--write-fault", GetParam().fault}), Port.toStdString());
    ASSERT_TRUE(device.running());
    plugBridge();
    writeScript({{"PageWelcome_withDriver", "nextpage=PAGE3\n"},
                 {"SoftwareLoader_not_ok", "Line2={ERRORTEXT}\n"}});
    addFlasher(QStringLiteral(TINDRA_PATH));
    writeFile(kit(QStringLiteral("status.dat")), "OK");
    TForm2& form = start();
    laidOut();

    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "SoftwareLoader_not_ok"}));
    EXPECT_EQ(form.flow().errortext(), QStringLiteral("Error during writing\r\n"));
    EXPECT_EQ(form.memoLines().at(1), QStringLiteral("Error during writing"));

    // Without "nextpage", continue on the error page goes to the page after page 3.
    click(form.btnr);
    EXPECT_EQ(laidOut(), QStringList{"Page4"});
    EXPECT_EQ(form.flow().activePage(), 4);
}

INSTANTIATE_TEST_SUITE_P(WriteFaults, FailedUpdate,
                         ::testing::Values(WriteFault{"Unanswered", "2:silent"},
                                           WriteFault{"DeviceStopsTakingBytes", "3:stall"}),
                         [](const testing::TestParamInfo<WriteFault>& info) {
                             return std::string(info.param.name);
                         });

// The flasher this process started, found by its parent and name; 0 while there is none.
pid_t childFlasher() {
    const QString self = QString::number(getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        // "pid (name) state ppid ..."; the name is the flasher's file name in the kit.
        const QByteArray stat =
            readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open) {
            continue;
        }
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (stat.mid(open + 1, close - open - 1) == PageFlow::FlasherFileName.toUtf8() &&
            rest.size() > 1 && rest.at(1) == self.toUtf8()) {
            return static_cast<pid_t>(entry.toInt());
        }
    }
    return 0;
}

// An update cut off by killing the flasher (SIGKILL) while it runs under the wizard. The device
// stays in its bootloader; going on from the error page, by the way back or by the page's own
// "try again", must update it completely.
struct WizardRecoveryCase {
    const char* name;
    const char* killPoint;  // transcript kind received by the device
    int count;              // ... this many times
    bool back;              // go back and on again; otherwise continue goes straight to page 3
};

void PrintTo(const WizardRecoveryCase& c, std::ostream* out) {
    *out << c.name;
}

class WizardRecovery : public Wizard, public testing::WithParamInterface<WizardRecoveryCase> {};

TEST_P(WizardRecovery, KilledRunShowsNoResponseAndTheNextRunUpdates) {
    const WizardRecoveryCase& c = GetParam();
    constexpr std::uint32_t BootStart = 0xF800;
    // Device time per command keeps each phase long enough to be hit by the poll.
    DeviceSim device({"--no-pacing", "--erase-ms", "20", "--write-ms", "100"}, Port.toStdString());
    ASSERT_TRUE(device.running());
    plugBridge();
    writeScript({{"PageWelcome_withDriver", "nextpage=PAGE3\n"},
                 {"SoftwareLoader_no_responce", c.back ? "" : "nextpage=PAGE3\n"}});
    addFlasher(QStringLiteral(TINDRA_PATH));
    TForm2& form = start();
    laidOut();

    // The wizard keeps its event loop turning while the flasher runs, so a timer can watch.
    pid_t killed = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (killed == 0 && countKind(device.transcript(), "rx", c.killPoint) >= c.count) {
            killed = childFlasher();
            if (killed != 0) {
                ::kill(killed, SIGKILL);
            }
        }
    });
    watch.start(5);
    click(form.btnr);
    watch.stop();
    ASSERT_NE(killed, 0) << "the run ended before the point";
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "SoftwareLoader_no_responce"}));
    EXPECT_EQ(form.flow().activePage(), 3);
    EXPECT_FALSE(QFileInfo::exists(kit(QStringLiteral("status.dat"))));

    if (c.back) {
        click(form.Btnl);
        EXPECT_EQ(laidOut(), (QStringList{"Page2", "Page2b"}));
    }
    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "Page4"}));
    EXPECT_EQ(readFile(kit(QStringLiteral("status.dat"))), "OK");
    EXPECT_TRUE(Messages.isEmpty());

    device.stop();
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));
    // Only the first run met the application; the second found the bootloader waiting.
    EXPECT_EQ(countKind(device.transcript(), "rx", "dev", "93"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, WizardRecovery,
    testing::Values(WizardRecoveryCase{"InWriteThenBackAndOn", "write", 4, true},
                    WizardRecoveryCase{"InEraseThenTryAgain", "erase", 10, false}),
    [](const testing::TestParamInfo<WizardRecoveryCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(Wizard, NextpageForms) {
    const struct {
        QByteArray value;
        const char* section;  // laid out after the click, or null
        const char* message;  // or null
    } cases[] = {
        {"page4", "Page4", nullptr},
        {"  Page1 ", "Page1a", nullptr},
        {"\"  pAgE4  \"", "Page4", nullptr},
        {"PAGE0", nullptr, "unknown nextpage:PAGE0"},
        {"next", nullptr, "unknown nextpage:NEXT"},
    };
    for (const auto& c : cases) {
        writeScript({{"Jump", "PageTitle=Jump\nnextpage=" + c.value + '\n'}});
        TForm2& form = start();
        form.configurePage(QStringLiteral("Jump"));
        laidOut();
        Messages.clear();

        click(form.btnr);
        const QStringList sections = laidOut();
        if (c.section != nullptr) {
            EXPECT_EQ(sections.value(0), QLatin1String(c.section)) << c.value.constData();
            EXPECT_TRUE(Messages.isEmpty());
        } else {
            EXPECT_EQ(sections, QStringList{}) << c.value.constData();
            EXPECT_EQ(form.flow().actpage(), QStringLiteral("Jump"));
            EXPECT_EQ(Messages, QStringList{QLatin1String(c.message)});
        }
    }
}

TEST_F(Wizard, BackReentersPagesWithTheirActions) {
    publishPlainPort();
    plugBridge();
    writeScript({{"PageWelcome_withDriver", "nextpage=PAGE3\n"}});
    addFlasher(QStringLiteral(FLASHER_STANDIN_PATH));
    setenv("FLASHER_STANDIN", "write:OK", 1);
    TForm2& form = start();
    laidOut();

    // Back on page 0 does nothing.
    click(form.Btnl);
    EXPECT_EQ(laidOut(), QStringList{});

    click(form.btnr);
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "Page4"}));
    // Back from page 4 runs the flasher again.
    click(form.Btnl);
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "Page4"}));
    EXPECT_EQ(standinRuns().size(), 2);

    form.Page2();
    EXPECT_EQ(laidOut(), (QStringList{"Page2", "Page2b"}));
    click(form.Btnl);
    EXPECT_EQ(laidOut(), (QStringList{"Page1a", "Page1b"}));
    EXPECT_EQ(form.flow().activePage(), 1);
    click(form.Btnl);
    EXPECT_EQ(laidOut(), QStringList{"PageWelcome_withDriver"});
    EXPECT_EQ(form.flow().activePage(), 0);
}

// Cancel during page 2's wait: the wait runs to its end, then the main loop ends.
TEST_F(Wizard, CancelDuringThePage2Wait) {
    writeScript({{"Page2", "Timeout_in_s=3\nButtonRightIsEnabled=0\n"}});
    TForm2& form = start();
    form.Page1();
    laidOut();

    bool cancelledInsideTheWait = false;
    QTimer::singleShot(0, &form, [&form] { QTest::mouseClick(form.btnr, Qt::LeftButton); });
    QTimer::singleShot(500, &form, [&] {
        cancelledInsideTheWait = form.flow().actpage() == QLatin1String("Page2");
        QTest::mouseClick(form.btnm, Qt::LeftButton);
    });
    // Only catches a hang.
    QTimer::singleShot(30000, &form, [] { QCoreApplication::exit(99); });
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(cancelledInsideTheWait);
    EXPECT_TRUE(form.Ending());
    EXPECT_GE(clock.elapsed(), 2990);
    EXPECT_EQ(laidOut(), (QStringList{"Page2", "NoUSBDriver"}));
}

// The close box during page 2's wait: the window stays until the wait is over.
TEST_F(Wizard, CloseBoxDuringThePage2Wait) {
    writeScript({{"Page2", "Timeout_in_s=2\n"}});
    TForm2& form = start();
    form.Page1();
    laidOut();

    std::optional<bool> closed;
    bool visibleAfterTheClose = false;
    QTimer::singleShot(300, &form, [&] {
        closed = form.close();
        visibleAfterTheClose = form.isVisible();
    });
    click(form.btnr);

    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(*closed);
    EXPECT_TRUE(visibleAfterTheClose);
    EXPECT_EQ(laidOut(), (QStringList{"Page2", "NoUSBDriver"}));
    EXPECT_FALSE(form.isVisible());
}

// Counts paint events.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// While the flasher runs the window repaints and shows the busy cursor, but neither the close
// box nor clicks nor keys do anything, then or later.
TEST_F(Wizard, NoInputButPaintingWhileTheFlasherRuns) {
    publishPlainPort();
    plugBridge();
    writeScript({{"PageWelcome_withDriver", "nextpage=PAGE3\n"},
                 {"Page3", "ButtonLeftIsEnabled=1\nButtonMiddleIsEnabled=1\n"}});
    addFlasher(QStringLiteral(FLASHER_STANDIN_PATH));
    setenv("FLASHER_STANDIN", "write:OK", 1);
    setenv("FLASHER_STANDIN_MS", "2000", 1);
    TForm2& form = start();
    laidOut();
    PaintCounter paints;
    form.installEventFilter(&paints);

    bool duringTheRun = false;
    std::optional<Qt::CursorShape> cursor;
    std::optional<bool> closed;
    int paintsDuringTheRun = 0;
    // Due during page 3's pause, so they fire once the flasher has started.
    QTimer::singleShot(200, &form, [&] {
        duringTheRun = form.flow().actpage() == QLatin1String("Page3") && !form.flow().canclose();
        if (const QCursor* shown = QGuiApplication::overrideCursor()) {
            cursor = shown->shape();
        }
        closed = tryEveryInput(form);
        paints.count = 0;
        form.update();
    });
    QTimer::singleShot(1500, &form, [&] { paintsDuringTheRun = paints.count; });
    click(form.btnr);
    QCoreApplication::processEvents();

    EXPECT_TRUE(duringTheRun);
    EXPECT_EQ(cursor, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(*closed);
    EXPECT_GT(paintsDuringTheRun, 0);
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "Page4"}));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Ending());
    EXPECT_EQ(form.flow().activePage(), 4);
    EXPECT_EQ(standinRuns().size(), 1);
}

// Page 3's pause, a second to read the page before the flasher starts, handles the window's
// events as the wait for the flasher does: a desktop never finds it unresponsive, and neither
// the close box nor clicks nor keys do anything, then or later.
TEST_F(Wizard, PauseBeforeTheFlasherHandlesEventsButTakesNoInput) {
    publishPlainPort();
    plugBridge();
    writeScript({{"PageWelcome_withDriver", "nextpage=PAGE3\n"},
                 {"Page3", "ButtonLeftIsEnabled=1\nButtonMiddleIsEnabled=1\n"}});
    addFlasher(QStringLiteral(FLASHER_STANDIN_PATH));
    setenv("FLASHER_STANDIN", "write:OK", 1);
    TForm2& form = start();
    laidOut();

    std::optional<bool> inThePause;
    std::optional<Qt::CursorShape> cursor;
    std::optional<bool> closed;
    QTimer::singleShot(300, &form, [&] {
        inThePause = form.flow().actpage() == QLatin1String("Page3") && standinRuns().isEmpty();
        if (const QCursor* shown = QGuiApplication::overrideCursor()) {
            cursor = shown->shape();
        }
        closed = tryEveryInput(form);
    });
    click(form.btnr);
    QCoreApplication::processEvents();

    EXPECT_EQ(inThePause, std::optional<bool>(true));
    EXPECT_EQ(cursor, Qt::WaitCursor);
    EXPECT_EQ(closed, std::optional<bool>(false));
    EXPECT_EQ(laidOut(), (QStringList{"Page3", "Page4"}));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Ending());
    EXPECT_EQ(standinRuns().size(), 1);
}

// The wizard's window as it shows each section, taken as soon as the section is laid out, so
// also a page that the flow lays another over at once is caught. The first picture of a section
// is kept.
class PageGrabber : public QObject {
public:
    explicit PageGrabber(TForm2& form) : Form(form) {
        connect(&form, &TForm2::pageLaidOut, this, &PageGrabber::grab);
    }

    void grab() {
        if (!Pictures.contains(Form.flow().actpage())) {
            Pictures.insert(Form.flow().actpage(), Form.grab().toImage());
        }
    }

    QMap<QString, QImage> Pictures;

private:
    TForm2& Form;
};

// tindra-cli pages on the kit's own page script: silent, and each of its pictures is the one the
// wizard's window shows of that section when the flow lays it out. The flow is walked once for
// each way to its pages; only ErrorWinToOld, which no machine here reaches, is laid out by the
// page 0 step that would lay it out.
TEST_F(Wizard, PagesPreviewShowsWhatTheWizardShows) {
    QByteArray script = readFile(QStringLiteral(KIT_FOLDER "/installer.ini"));
    ASSERT_TRUE(script.contains("\nTimeout_in_s=30"));
    // The wait for the port cut short; it shows on no page.
    script.replace("\nTimeout_in_s=30", "\nTimeout_in_s=1");
    writeFile(kit(QStringLiteral("installer.ini")), script);
    const QDir pictures(QStringLiteral(KIT_FOLDER "/pictures"));
    for (const QString& picture : pictures.entryList(QDir::Files)) {
        writeFile(kit(QStringLiteral("pictures/") + picture), readFile(pictures.filePath(picture)));
    }
    const QString helper = kit(QStringLiteral("usb-bridge-access.sh"));
    const auto putHelper = [&helper] {
        writeFile(helper, "#!/bin/sh\n");
        QFile::setPermissions(helper, QFile::permissions(helper) | QFile::ExeOwner);
    };
    putHelper();
    addFlasher(QStringLiteral(FLASHER_STANDIN_PATH));
    publishPlainPort();

    // The wizard runs in its folder, where the script's pictures are found.
    QDir::setCurrent(kit());
    const QString preview = Temp.filePath(QStringLiteral("preview"));
    QProcess cli;
    cli.start(QStringLiteral(TINDRA_CLI_PATH),
              {QStringLiteral("pages"), QStringLiteral("--script"),
               kit(QStringLiteral("installer.ini")), QStringLiteral("--out"), preview});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(cli.readAllStandardOutput(), QByteArray());

    QMap<QString, QImage> shown;
    // walk(DEVICE AT START, DRIVE): the wizard started, driven on, every page it showed kept.
    const auto walk = [&](bool deviceAtStart, const std::function<void(TForm2&)>& drive) {
        QDir(sysfs()).removeRecursively();
        QDir().mkpath(sysfs());
        if (deviceAtStart) {
            plugBridge();
        }
        TForm2& form = start();
        PageGrabber grabber(form);
        grabber.grab();
        drive(form);
        for (auto it = grabber.Pictures.begin(); it != grabber.Pictures.end(); ++it) {
            shown.insert(it.key(), it.value());
        }
        Form.reset();
    };
    // To page 3 the usual way: the helper on page 1, the bridge plugged in for page 2.
    const auto toPage3 = [&](TForm2& form) {
        click(form.btnr);
        plugBridge();
        click(form.btnr);
        ASSERT_EQ(form.flow().actpage(), QStringLiteral("Page2b"));
    };
    const auto flasher = [](const char* standin) { setenv("FLASHER_STANDIN", standin, 1); };

    walk(true, [](TForm2&) {});
    flasher("write:OK");
    walk(false, [&](TForm2& form) {
        toPage3(form);
        click(form.btnr);
    });
    walk(false, [](TForm2& form) { form.ErrorPage(QStringLiteral("ErrorWinToOld")); });
    walk(false, [&](TForm2& form) {
        QFile::remove(helper);
        click(form.btnr);
        putHelper();
        click(form.btnr);
    });
    walk(false, [&](TForm2& form) {
        toPage3(form);
        // The bridge gone and looked for again: no port left for the flasher.
        QDir(sysfs() + QStringLiteral("/class/tty/ttyUSB0")).removeRecursively();
        EXPECT_FALSE(form.usb_driver_installed());
        click(form.btnr);
    });
    for (const char* standin : {"write:I can't find the bootloader", "nothing"}) {
        flasher(standin);
        walk(false, [&](TForm2& form) {
            toPage3(form);
            click(form.btnr);
        });
    }
    QFile::remove(kit(PageFlow::FlasherFileName));
    walk(false, [&](TForm2& form) {
        toPage3(form);
        click(form.btnr);
    });

    const QStringList files = QDir(preview).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 15) << files.join(u' ').toStdString();
    EXPECT_EQ(shown.size(), 15) << QStringList(shown.keys()).join(u' ').toStdString();
    for (const QString& file : files) {
        // "10-missing_driver_file.png": the section with the colon that file names leave out.
        QString section = file.mid(3).chopped(4);
        if (!shown.contains(section)) {
            section += u':';
        }
        ASSERT_TRUE(shown.contains(section)) << file.toStdString();
        const QImage wizard = shown.value(section).convertToFormat(QImage::Format_RGB32);
        const QImage pages =
            QImage(QDir(preview).filePath(file)).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(pages.size(), QSize(642, 307)) << file.toStdString();
        EXPECT_TRUE(pages == wizard) << file.toStdString() << " differs from the wizard's page";
    }
    EXPECT_TRUE(Messages.isEmpty());
}

// The program started with the elevated-task switch runs the task, the program after "|", with
// "/s" and ends with the task's code before any window or application object exists (the
// platform plugin named here does not exist, so one would end the program at once).
TEST(ElevatedTaskStart, RunsTheProgramAfterTheBarAndEndsWithoutAWindow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString task = dir.filePath(QStringLiteral("task.sh"));
    const QString noted = dir.filePath(QStringLiteral("arguments.txt"));
    writeFile(task, "#!/bin/sh\necho \"$*\" >'" + noted.toUtf8() + "'\nexit 7\n");
    QFile::setPermissions(task, QFile::permissions(task) | QFile::ExeOwner);

    const struct {
        QString switchText;
        QString taskText;
        int exitCode;
        QByteArray arguments;  // what the task was started with; empty: not started
    } cases[] = {
        {QStringLiteral("/7E31A9D04F2B8C6655E0D3A19B47F2C8"), '|' + task, 0, "/s\n"},
        {QStringLiteral("-7e31a9d04f2b8c6655e0d3a19b47f2c8"), '|' + task, 0, "/s\n"},
        // No such program: the code of the failed start (ENOENT).
        {QStringLiteral("/7E31A9D04F2B8C6655E0D3A19B47F2C8"),
         QStringLiteral("|/nonexistent/task"),
         2,
         {}},
    };
    for (const auto& c : cases) {
        QFile::remove(noted);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(INSTALLER_PATH), {c.switchText, c.taskText});
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.taskText.toStdString();
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.taskText.toStdString();
        EXPECT_EQ(readFile(noted), c.arguments) << c.taskText.toStdString();
    }
}

}  // namespace
