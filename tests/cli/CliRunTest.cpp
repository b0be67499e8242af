// tindra-cli as a process against simulated devices: results, exit codes, what crossed the wire,
// what the devices' flash holds, the JSON report and the messages for bad input.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceSim.h"
#include "FirmwareImage.h"
#include "FlashCheck.h"
#include "HexRecord.h"
#include "Norvcomm.h"
#include "PortHolder.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// First address of the simulated devices' boot block. Flash is compared only below it, and as
// erasing ends there it is also the number of bytes erased: 63488, or 62 erase commands of 1024
// bytes.
constexpr std::uint32_t BootStart = 0xF800;
// Upper bound for one run of the program; a run that exceeds it is killed and reported as not
// finished.
constexpr int RunTimeoutMs = 120000;
// User and group id of nobody, given as a number to setpriv and chown.
constexpr int Nobody = 65534;

// Options for a device that answers without simulated delays. The extra ones follow the defaults,
// so a test can add a mode or a fault.
std::vector<std::string> fastDevice(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--no-pacing", "--erase-ms", "0", "--write-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Counts the transcript's lines for what the device received. With no kind given every received
// line counts, so zero then means that nothing reached the device.
int countReceived(const DeviceSim& device, std::string_view kind = {}) {
    const auto lines = device.transcript();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.dir == "rx" && (kind.empty() || line.kind == kind);
    }));
}

// The exit code stays -1 when the program was killed or crashed, which no test expects. Tests
// assert `finished` before they look at anything else, since it is false after a timeout or when
// the program could not be started.
struct CliResult {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Gives each test its own work directory with a port directory inside. A test starts its devices,
// publishes them, runs the program and stops the devices before it reads their transcripts and
// flash.
class CliRun : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on both
    // directories.
    void SetUp() override {
        ASSERT_TRUE(Work.isValid());
        ASSERT_TRUE(QDir().mkpath(PortDir()));
    }

    // Publishes the devices' ports together in one port directory, as a machine with several
    // devices has them.
    void publish(const std::vector<const DeviceSim*>& devices) {
        for (const DeviceSim* device : devices) {
            // The link is named after the COM port and points to the device's path, so the name
            // given to --port is the file name in the port directory.
            ASSERT_TRUE(
                QFile::link(QString::fromStdString(device->devicePath()),
                            QDir(PortDir()).filePath(QString::fromStdString(device->comName()))));
        }
    }

    QString PortDir() const { return Work.filePath(QStringLiteral("ports")); }
    // The program runs in the work directory, so a bare name such as other.hex on its command line
    // means the same file as this path.
    QString workFile(const QString& name) const { return Work.filePath(name); }

    // Runs tindra-cli in the work directory; as the user nobody when `asNobody`.
    CliResult run(const QStringList& arguments, bool asNobody = false) {
        if (!asNobody) {
            return runProgram(TINDRA_CLI_PATH, arguments);
        }
        // setpriv replaces itself with the program, so the exit code is tindra-cli's own. Clearing
        // the supplementary groups matters: a group kept from root could still open the port.
        // Changing the ids needs root.
        return runProgram(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=%1").arg(Nobody),
                                      QStringLiteral("--regid=%1").arg(Nobody),
                                      QStringLiteral("--clear-groups"), TINDRA_CLI_PATH} +
                              arguments);
    }

    // Also used directly by the terminal test, which has to start another program around
    // tindra-cli.
    CliResult runProgram(const QString& program, const QStringList& arguments) {
        // A copy of the test's own environment, so that setpriv and script are still found through
        // PATH.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NORVCOMM_PORT_DIR"), PortDir());
        // Inserted last, so an entry in Extra wins over an inherited variable of the same name.
        for (const auto& [name, value] : Extra) {
            environment.insert(name, value);
        }
        QProcess cli;
        cli.setProgram(program);
        cli.setArguments(arguments);
        cli.setWorkingDirectory(Work.path());
        cli.setProcessEnvironment(environment);
        cli.start();
        CliResult result;
        result.finished = cli.waitForFinished(RunTimeoutMs);
        // The second wait collects the killed process, so that its exit status is known and the
        // output it left can be read below.
        if (!result.finished) {
            cli.kill();
            cli.waitForFinished();
        }
        // A killed process counts as a crash exit, for which the exit code has no meaning, so -1
        // is kept.
        if (cli.exitStatus() == QProcess::NormalExit) {
            result.exitCode = cli.exitCode();
        }
        // The two streams are kept apart because tests check which of them carries the report and
        // which the progress and errors.
        result.out = QString::fromUtf8(cli.readAllStandardOutput());
        result.err = QString::fromUtf8(cli.readAllStandardError());
        return result;
    }

    // Lets the user nobody reach the work directory and the port links in it.
    void openWorkToEveryone() {
        // A temporary directory is created for its owner alone. Nobody needs to enter both
        // directories to follow a port link, but gets no right to write in them.
        ASSERT_EQ(chmod(Work.path().toLocal8Bit().constData(), 0755), 0);
        ASSERT_EQ(chmod(PortDir().toLocal8Bit().constData(), 0755), 0);
    }

    QTemporaryDir Work;
    // Further environment variables for the program, to be set before the run.
    std::vector<std::pair<QString, QString>> Extra;
};

std::string text(const QString& s) {
    return s.toStdString();
}

// The device has the default name COM7, and the log's name is the given one with the port
// appended, hence traffic.COM7 below.
TEST_F(CliRun, UpdatesOneDeviceAndRecordsItsTraffic) {
    DeviceSim device(fastDevice());
    publish({&device});
    const CliResult result =
        run({"flash", "--port", "COM7", "--log", workFile(QStringLiteral("traffic"))});
    device.stop();

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << text(result.out) << text(result.err);
    EXPECT_TRUE(result.out.contains(QStringLiteral("COM7: OK ("))) << text(result.out);
    // The summary has to be the very last line, its line end included.
    EXPECT_TRUE(result.out.endsWith(QStringLiteral("1 of 1 device(s) OK\n")));
    // Not a terminal: plain progress lines, erase first, then write.
    const qsizetype erased = result.out.indexOf(QStringLiteral("COM7: erase 100%"));
    const qsizetype written = result.out.indexOf(QStringLiteral("COM7: write 100%"));
    // A missing line gives -1, and any position of the write line would be greater than that, so
    // the erase line must be shown to exist first.
    EXPECT_GE(erased, 0) << text(result.out);
    EXPECT_GT(written, erased) << text(result.out);
    // The output goes to a pipe here, so no escape character for redrawing may appear.
    EXPECT_FALSE(result.out.contains(u'\x1b'));

    // Exact counts, so that a command sent twice or left out shows even when the flash ends up
    // right.
    EXPECT_EQ(countReceived(device, "dev"), 2);
    EXPECT_EQ(countReceived(device, "erase"), 62);
    // One write carries 3584 bytes. 17 of them reach 60928, short of the 63488 below the boot
    // block, so an 18th is needed.
    EXPECT_EQ(countReceived(device, "write"), 18);
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));

    // The log holds the traffic before and after the port was reopened at the new rate: the
    // probe and the sync byte.
    QFile log(workFile(QStringLiteral("traffic.COM7")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray traffic = log.readAll();
    EXPECT_TRUE(traffic.startsWith(QByteArray("W-\x81\x03", 4)));
    EXPECT_TRUE(traffic.contains(QByteArray("W-\x0F\n", 4)));
    // The work directory is the program's current directory too, so a log under this fixed name
    // would turn up here.
    EXPECT_FALSE(QFile::exists(workFile(QStringLiteral("NorvComm.log"))));
}

// On a terminal: one bar per device, redrawn in place, ending with the result.
TEST_F(CliRun, DrawsProgressBarsOnATerminal) {
    // Slow enough writes that the bar is drawn while they run.
    DeviceSim device({"--no-pacing", "--erase-ms", "0", "--write-ms", "60"});
    publish({&device});
    // script hands the command to a shell as one string; the single quotes keep a path with blanks
    // in one piece.
    const QString command = QStringLiteral("'%1' flash --port COM7").arg(TINDRA_CLI_PATH);
    // script runs the command on a pseudo-terminal, which makes the program see a terminal.
    // --return passes on the program's exit code instead of script's own, and /dev/null takes the
    // recording. Both output streams arrive mixed in `out`.
    const CliResult result = runProgram(QStringLiteral("script"),
                                        {"--quiet", "--return", "--command", command, "/dev/null"});
    device.stop();

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << text(result.out);
    EXPECT_TRUE(result.out.contains(QStringLiteral("COM7   write [#"))) << text(result.out);
    EXPECT_TRUE(result.out.contains(QStringLiteral(" kB/s"))) << text(result.out);
    // The sequence moves up one line, returns to its start and clears it, so the result replaces
    // the bar instead of appearing below it.
    EXPECT_TRUE(result.out.contains(QStringLiteral("\x1b[1A\r\x1b[2KCOM7   OK")))
        << text(result.out);
    // The plain progress lines belong to output without a terminal and must not be mixed in with
    // the bar.
    EXPECT_FALSE(result.out.contains(QStringLiteral("COM7: write 25%")));
}

// COM8 starts in its bootloader already, and COM9 leaves its second write command unanswered. The
// other two are ordinary, so a difference in their results could only come from their neighbours.
TEST_F(CliRun, FourDevicesAtOnceOneFailingReportedInJson) {
    DeviceSim com7(fastDevice(), "COM7");
    DeviceSim com8(fastDevice({"--mode", "bootloader"}), "COM8");
    DeviceSim com9(fastDevice({"--write-fault", "2:silent"}), "COM9");
    DeviceSim com10(fastDevice(), "COM10");
    publish({&com7, &com8, &com9, &com10});
    const CliResult result = run(
        {"flash", "--port", "COM7", "--port", "COM8", "--port=COM9", "--port", "COM10", "--json"});
    std::vector<std::vector<std::uint8_t>> flashes;
    for (DeviceSim* device : {&com7, &com8, &com9, &com10}) {
        device->stop();
    }

    ASSERT_TRUE(result.finished);
    // One failed device is enough for exit code 1, though three succeeded.
    EXPECT_EQ(result.exitCode, 1) << text(result.err);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
    // The whole of stdout has to parse as one document, so a stray progress line would fail here.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text(result.out);
    const QJsonArray devices = document[QStringLiteral("devices")].toArray();
    // Asserted, as the loop below takes the entries by index.
    ASSERT_EQ(devices.size(), 4);
    // Entries are expected in the order of the command line, whichever device finishes first.
    const char* const ports[] = {"COM7", "COM8", "COM9", "COM10"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(ports[i]);
        const QJsonObject device = devices[i].toObject();
        // Index 2 is COM9, the device with the write fault.
        const bool failing = i == 2;
        EXPECT_EQ(device[QStringLiteral("port")].toString(), QString::fromLatin1(ports[i]));
        EXPECT_EQ(device[QStringLiteral("result")].toString(),
                  failing ? QStringLiteral("Error during writing") : QStringLiteral("OK"));
        EXPECT_EQ(device[QStringLiteral("ok")].toBool(), !failing);
        EXPECT_EQ(device[QStringLiteral("bootloader_start")].toInt(), int(BootStart));
        // The simulated device's bootloader is version 1.06.
        EXPECT_EQ(device[QStringLiteral("bootloader_version")].toString(), QStringLiteral("1.06"));
        // Holds for the failing device as well, because its fault comes only after the erase is
        // complete.
        EXPECT_EQ(device[QStringLiteral("bytes_erased")].toInt(), int(BootStart));
        // Every write command carries 3584 bytes: 18 of them, or the one before the fault.
        EXPECT_EQ(device[QStringLiteral("bytes_written")].toInt(), failing ? 3584 : 18 * 3584);
        const QJsonObject seconds = device[QStringLiteral("seconds")].toObject();
        for (const char* step : {"open", "probe", "activate", "erase", "write", "total"}) {
            // A missing step would not be a number, so this also proves that the failing device
            // and the one already in its bootloader report every step.
            EXPECT_TRUE(seconds[QLatin1String(step)].isDouble()) << step;
        }
        // The break alone holds the line for a second.
        EXPECT_GE(seconds[QStringLiteral("activate")].toDouble(), 1.0);
        EXPECT_GE(seconds[QStringLiteral("total")].toDouble(),
                  seconds[QStringLiteral("activate")].toDouble());
    }
    const QJsonObject summary = document[QStringLiteral("summary")].toObject();
    EXPECT_EQ(summary[QStringLiteral("devices")].toInt(), 4);
    EXPECT_EQ(summary[QStringLiteral("ok")].toInt(), 3);
    EXPECT_EQ(summary[QStringLiteral("failed")].toInt(), 1);
    EXPECT_EQ(summary[QStringLiteral("exit_code")].toInt(), 1);

    // The failing device did not disturb the others.
    for (DeviceSim* device : {&com7, &com8, &com10}) {
        // COM9 is left out because its update stopped part of the way.
        EXPECT_EQ(belowBootBlock(device->flash(), BootStart), expectedFlash(BootStart))
            << device->comName();
    }
    // The second command was received but not answered, so it counts here and not in
    // bytes_written, which stays at 3584. It was not sent again.
    EXPECT_EQ(countReceived(com9, "write"), 2);
    // Progress went to stderr, so stdout is only the report.
    EXPECT_TRUE(result.err.contains(QStringLiteral("COM9: Error during writing")));
}

// Only 12 bytes come from the file, in two places, so the comparison at the end also covers how
// the gaps are filled.
TEST_F(CliRun, WritesAnExternalHexFile) {
    const std::vector<std::uint8_t> vector{0x12, 0xEF, 0x34, 0xF0};
    const std::vector<std::uint8_t> body{1, 2, 3, 4, 5, 6, 7, 8};
    QFile hex(workFile(QStringLiteral("other.hex")));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    // Windows line ends, as such files often come.
    for (const std::string& line : {record(0, 4, {0, 0}), record(0x0000, 0, vector),
                                    record(0x2000, 0, body), record(0, 1, {})}) {
        // The file is not opened in text mode, so the line ends written here reach it unchanged.
        hex.write(QByteArray::fromStdString(line + "\r\n"));
    }
    // Closing flushes the data; the program, a separate process, could otherwise read an
    // incomplete file.
    hex.close();
    DeviceSim device(fastDevice());
    publish({&device});
    const CliResult result = run({"flash", "--port", "COM7", "--hex", "other.hex", "--quiet"});
    device.stop();

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << text(result.out) << text(result.err);
    // Quiet: the result and the summary, nothing else.
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("COM7: OK ("))) << text(result.out);
    // Two line ends: one for the device's result and one for the summary.
    EXPECT_EQ(result.out.count(u'\n'), 2) << text(result.out);
    // Addresses that the file leaves out are expected as 0xFF. The four vector bytes then go to
    // address 0 and the body to 0x2000-0x2007.
    std::vector<std::uint8_t> image(ProgramImageSize, 0xFF);
    std::copy(vector.begin(), vector.end(), image.begin());
    std::copy(body.begin(), body.end(), image.begin() + 0x2000);
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(image, BootStart));
}

// Input the program refuses before it sends anything: the exit code, the message, and a device
// on a named port that must not see a byte.
struct Refusal {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    QStringList arguments;
    // In the rows below, 2 stands for a bad command line, 3 for a hex file that is refused or
    // unreadable and 4 for a port that cannot be used.
    int exitCode;
    QStringList message;  // parts of stderr
};

// GoogleTest finds this overload through the type's namespace and shows the row's name instead of
// its raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class CliRefusal : public CliRun, public ::testing::WithParamInterface<Refusal> {};

// Every row gets the same bad.hex and a working device on COM7, whether or not it names them.
// Without a device that could answer, the final check that nothing was received would prove
// nothing.
TEST_P(CliRefusal, SendsNothing) {
    QFile bad(workFile(QStringLiteral("bad.hex")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The first two lines are accepted and the third has its data in lower case, which is why the
    // messages say bad.hex:3.
    bad.write(QByteArray::fromStdString(record(0, 4, {0, 0}) + "\n" +
                                        record(0x10, 0, {0xAB, 0xCD}) + "\n" + ":02002000abcd06\n" +
                                        record(0, 1, {}) + "\n"));
    bad.close();
    DeviceSim device(fastDevice());
    publish({&device});
    const CliResult result = run(GetParam().arguments);
    device.stop();

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << text(result.err);
    for (const QString& part : GetParam().message) {
        EXPECT_TRUE(result.err.contains(part)) << text(result.err);
    }
    // In the row with COM200 the good port is named first, so this shows that all ports are
    // checked before any device is sent a byte.
    EXPECT_EQ(countReceived(device), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Input, CliRefusal,
    ::testing::Values(
        Refusal{"NoSuchPort",
                {"flash", "--port", "COM7", "--port", "COM200"},
                4,
                {"COM200: no such port", "nothing was sent"}},
        Refusal{"BadHexFile",
                {"flash", "--port", "COM7", "--hex", "bad.hex"},
                3,
                {"bad.hex:3: ", "not upper-case hexadecimal", "nothing was sent"}},
        Refusal{"MissingHexFile",
                {"flash", "--port", "COM7", "--hex", "missing.hex"},
                3,
                {"missing.hex: cannot read the file"}},
        Refusal{"LowerCasePort", {"flash", "--port", "com7"}, 2, {"\"com7\" is not a port name"}},
        Refusal{"PortTwice", {"flash", "--port", "COM7", "--port", "COM7"}, 2, {"named twice"}},
        Refusal{"NoPort", {"flash", "--json"}, 2, {"at least one --port"}},
        Refusal{"UnknownOption", {"flash", "--port", "COM7", "--fast"}, 2, {"\"--fast\""}},
        Refusal{"UnknownCommand", {"erase"}, 2, {"unknown command \"erase\""}},
        Refusal{"CheckBadFile", {"check", "--hex", "bad.hex"}, 3, {"bad.hex:3: "}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The free port comes first on the command line, so a program that started on each port as it came
// to it would already have sent something to COM8.
TEST_F(CliRun, PortHeldByAnotherProgramIsNamedAndLeftAlone) {
    DeviceSim held(fastDevice(), "COM7");
    DeviceSim free(fastDevice(), "COM8");
    publish({&held, &free});
    // The holder lives in the test's own process and has to find COM7 in the same port directory
    // as the program, so the variable is set here before the port is opened.
    qputenv("NORVCOMM_PORT_DIR", PortDir().toLocal8Bit());
    TNorvComm holder;
    holder.SetPortNumber(QStringLiteral("COM7"));
    ASSERT_TRUE(holder.OpenComm());
    const CliResult result = run({"flash", "--port", "COM8", "--port", "COM7"});
    // Closed only after the run, since the port has to be held for as long as the program looks at
    // it.
    holder.CloseComm();
    held.stop();
    free.stop();

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 4);
    // The test process itself is the holder, so its own id must appear. The text stops before the
    // closing bracket to leave open what follows the id.
    EXPECT_TRUE(result.err.contains(
        QStringLiteral("COM7: in use by another program (process %1").arg(getpid())))
        << text(result.err);
    EXPECT_EQ(countReceived(held), 0);
    EXPECT_EQ(countReceived(free), 0);
}

// A program that holds the port without a lock is found by its open descriptors and named, with
// its command and process id, in the report and in the JSON error; the device receives nothing.
// An ordinary user sees the holders that run as that user.
struct Holding {
    const char* name;
    PortHolder::Kind kind;
    // The holder and tindra-cli then both run as nobody, who can see the open descriptors of its
    // own processes.
    bool asNobody;
};

void PrintTo(const Holding& holding, std::ostream* out) {
    *out << holding.name;
}

class CliHeldPort : public CliRun, public ::testing::WithParamInterface<Holding> {};

// Runs the program twice against one holder, with and without --json, and expects the same message
// on stderr both times.
TEST_P(CliHeldPort, NamesTheHolderAndSendsNothing) {
    const Holding& holding = GetParam();
    DeviceSim device(fastDevice());
    publish({&device});
    uid_t user = static_cast<uid_t>(-1);
    if (holding.asNobody) {
        // Both the change of user and chown need root. The test fails with this text rather than
        // passing without having checked anything.
        ASSERT_EQ(geteuid(), 0u) << "another user's view needs a test run as root";
        user = Nobody;
        openWorkToEveryone();
        // Nobody must be allowed to open the port, otherwise the run would end with permission
        // denied instead of naming the holder. This comes before the holder starts, as it opens
        // the port as that user too.
        ASSERT_EQ(chown(device.devicePath().c_str(), Nobody, Nobody), 0);
    }
    // Declared after the device, so it is destroyed first and lets go of the port while the device
    // still exists.
    PortHolder holder(device.devicePath(), holding.kind, user);
    ASSERT_TRUE(holder.holding());
    const CliResult plain = run({"flash", "--port", "COM7"}, holding.asNobody);
    const CliResult json = run({"flash", "--port", "COM7", "--json"}, holding.asNobody);
    device.stop();

    // The path expected is the link in the port directory, not the device path it points to.
    const QString named = QStringLiteral("COM7: in use by another program (process %1 %2 has %3")
                              .arg(holder.pid())
                              .arg(QLatin1String(holder.command()))
                              .arg(QDir(PortDir()).filePath(QStringLiteral("COM7")));
    ASSERT_TRUE(plain.finished && json.finished);
    EXPECT_EQ(plain.exitCode, 4) << text(plain.err);
    EXPECT_TRUE(plain.err.contains(named)) << text(plain.err);
    EXPECT_EQ(json.exitCode, 4) << text(json.err);
    EXPECT_TRUE(json.err.contains(named)) << text(json.err);
    EXPECT_EQ(countReceived(device), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, CliHeldPort,
    ::testing::Values(Holding{"Reading", PortHolder::Kind::Reading, false},
                      Holding{"Silent", PortHolder::Kind::Silent, false},
                      Holding{"ReadingAsNobody", PortHolder::Kind::Reading, true},
                      Holding{"SilentAsNobody", PortHolder::Kind::Silent, true}),
    [](const ::testing::TestParamInfo<Holding>& info) { return std::string(info.param.name); });

// A port that fails in the middle of an update: the step's text is the result, and the report
// and the JSON error add the port with the system's error.
struct LostPort {
    const char* name;
    // The number of the write command at which the fault strikes, then its kind: "3:vanish" acts
    // on the third.
    const char* fault;
    // The complete text, compared for equality, unlike the parts looked for in the refusal tests.
    const char* error;
};

void PrintTo(const LostPort& lost, std::ostream* out) {
    *out << lost.name;
}

class CliLostPort : public CliRun, public ::testing::WithParamInterface<LostPort> {};

// Both faults strike during writing and so share one result text; only the error field tells them
// apart.
TEST_P(CliLostPort, NamesThePortWithTheSystemsError) {
    DeviceSim device(fastDevice({"--write-fault", GetParam().fault}));
    publish({&device});
    const CliResult result = run({"flash", "--port", "COM7", "--json"});
    device.stop();

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1) << text(result.err);
    // If the report lacks an entry, each step of this chain gives an empty value, so the
    // comparisons below fail without a crash.
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8())
                                   .object()[QStringLiteral("devices")]
                                   .toArray()
                                   .at(0)
                                   .toObject();
    EXPECT_EQ(report[QStringLiteral("result")].toString(), QStringLiteral("Error during writing"));
    EXPECT_EQ(report[QStringLiteral("error")].toString(), QLatin1String(GetParam().error))
        << text(result.out);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliLostPort,
    ::testing::Values(LostPort{"Unplugged", "3:vanish",
                               "COM7: the port failed during the update (Input/output error)"},
                      LostPort{"StoppedTakingBytes", "3:stall",
                               "COM7: the device stopped taking bytes (a write timed out)"}),
    [](const ::testing::TestParamInfo<LostPort>& info) { return std::string(info.param.name); });

// The device keeps the owner and rights it was created with, unlike in the test of held ports,
// where it is given to nobody.
TEST_F(CliRun, PermissionDeniedNamesTheFix) {
    ASSERT_EQ(geteuid(), 0u) << "another user's view needs a test run as root";
    DeviceSim device(fastDevice());
    publish({&device});
    // Opens only the directories, so that the refusal comes from the port itself and not from the
    // path to it.
    openWorkToEveryone();
    const CliResult result = run({"flash", "--port", "COM7"}, true);
    device.stop();

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 4) << text(result.err);
    for (const char* part :
         {"COM7: permission denied", "usermod -aG", " /usr/lib/tindra-kit/usb-bridge-access.sh"}) {
        EXPECT_TRUE(result.err.contains(QLatin1String(part))) << text(result.err);
    }
    EXPECT_EQ(countReceived(device), 0);
}

// The device map as the wizard reads it, with each port's device, whether this user may open it
// and the USB bridge behind it, seen by the user nobody.
TEST_F(CliRun, PortsListsEveryPortWithItsAccess) {
    ASSERT_EQ(geteuid(), 0u) << "another user's view needs a test run as root";
    openWorkToEveryone();
    const QString sysfs = workFile(QStringLiteral("sys"));
    const struct {
        const char* tty;
        const char* driver;
        const char* com;
        // Access rights of the node, which root owns: 0666 lets nobody open it and gives "yes",
        // 0600 gives "no (permission denied)".
        int mode;
        const char* usbDevice;  // the bridge's bus location; none when empty
    } ports[] = {{"ttyUSB0", "cp210x", "COM33", 0666, "1-1.4"},
                 {"ttyACM1", "cdc_acm", "COM66", 0600, ""}};
    for (const auto& port : ports) {
        const QString tty = sysfs + QStringLiteral("/class/tty/") + QLatin1String(port.tty);
        // Without a bridge this stays a plain directory below the tty. With one it is replaced by
        // the path below the USB device, and the tty gets a link to it.
        QString device = tty + QStringLiteral("/device");
        if (*port.usbDevice != '\0') {
            // As the kernel has it: the tty's device below the bridge's interface, below the
            // USB device with its ids.
            const QString usb =
                sysfs + QStringLiteral("/devices/pci0000:00/usb1/") + QLatin1String(port.usbDevice);
            // For the first row this ends in 1-1.4/1-1.4:1.0/ttyUSB0, so the ids lie two levels
            // above the tty's device.
            device = usb + u'/' + QLatin1String(port.usbDevice) + QStringLiteral(":1.0/") +
                     QLatin1String(port.tty);
            ASSERT_TRUE(QDir().mkpath(device));
            // The tty's directory has to exist before a link can be made in it.
            ASSERT_TRUE(QDir().mkpath(tty));
            ASSERT_TRUE(QFile::link(device, tty + QStringLiteral("/device")));
            // The values end in a line break, as sysfs gives them, and the vendor is in capitals;
            // the table must show 10c4:ea60 without either.
            for (const auto& [name, value] : std::map<QString, QByteArray>{
                     {"idVendor", "10C4\n"}, {"idProduct", "ea60\n"}, {"serial", "0042\n"}}) {
                QFile file(usb + u'/' + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(value);
            }
        }
        // Needed for the port without a bridge; for the other the directory is there already and
        // the call still succeeds.
        ASSERT_TRUE(QDir().mkpath(device));
        ASSERT_TRUE(QDir().mkpath(sysfs + QStringLiteral("/bus/usb-serial/drivers/") +
                                  QLatin1String(port.driver)));
        // The driver is known by the name of the directory this link leads to: cp210x appears as
        // Silabser and cdc_acm as USBSER, each with the number of its tty.
        ASSERT_TRUE(QFile::link(
            sysfs + QStringLiteral("/bus/usb-serial/drivers/") + QLatin1String(port.driver),
            device + QStringLiteral("/driver")));
        // A stand-in for the device node: only its access rights matter.
        const QString node = workFile(QLatin1String(port.tty));
        QFile file(node);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Set explicitly, as the rights given on creation depend on the umask.
        ASSERT_EQ(chmod(node.toLocal8Bit().constData(), mode_t(port.mode)), 0);
        ASSERT_TRUE(QFile::link(node, QDir(PortDir()).filePath(QLatin1String(port.com))));
    }
    ASSERT_EQ(chmod(sysfs.toLocal8Bit().constData(), 0755), 0);
    Extra = {{QStringLiteral("NORVCOMM_SYSFS_ROOT"), sysfs}};
    const CliResult result = run({"ports"}, true);

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << text(result.err);
    const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
    // A heading and one line for each port.
    ASSERT_EQ(lines.size(), 3) << text(result.out);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("kernel name")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("USB bridge")));
    // In the order of the tty names.
    EXPECT_EQ(lines[2], lines[2].trimmed());
    // The first check shows that the line has no blanks at its ends; simplified() then reduces the
    // padding between columns to single blanks, so the test doesn't depend on column widths.
    EXPECT_EQ(lines[2].simplified(),
              QStringLiteral("\\Device\\Silabser0 COM33 %1 yes 10c4:ea60 serial 0042 at 1-1.4")
                  .arg(QDir(PortDir()).filePath(QStringLiteral("COM33"))));
    // This port has no bridge, so its last column is empty and must not leave trailing blanks.
    EXPECT_EQ(lines[1], lines[1].trimmed());
    EXPECT_EQ(lines[1].simplified(),
              QStringLiteral("\\Device\\USBSER1 COM66 %1 no (permission denied)")
                  .arg(QDir(PortDir()).filePath(QStringLiteral("COM66"))));
}

TEST_F(CliRun, CheckAcceptsTheKitsFirmware) {
    // No device is published, because check only reads the file.
    const CliResult result = run({"check", "--hex", TINDRA_FIRMWARE_HEX, "--json"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << text(result.err);
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    EXPECT_TRUE(report[QStringLiteral("accepted")].toBool()) << text(result.out);
    EXPECT_GT(report[QStringLiteral("program_bytes")].toInt(), 0);
    EXPECT_EQ(report[QStringLiteral("warnings")].toArray(), QJsonArray());
}

// The update puts the reset vector into the four bytes below the boot block (0xF800 on the
// devices we know): program data from 0xF7FC on is named, the file still accepted.
TEST_F(CliRun, CheckWarnsOfProgramDataFromTheResetVectorsPlaceOn) {
    const struct {
        const char* name;
        // In the first row the data ends at 0xF7EC + 15 = 0xF7FB, one byte below the limit. In the
        // second, 0xF7F0-0xF7FF takes in the four bytes from 0xF7FC.
        std::vector<std::uint16_t> starts;  // 16 bytes each
        // In the third row 4 bytes of the first record and 16 of the second make 20. The range
        // runs to 0xF81F across the gap, whose 16 addresses aren't counted.
        const char* warned;                 // empty: no warning
    } cases[] = {
        {"just below", {0x0000, 0xF7EC}, ""},
        {"over the vector's place", {0xF7F0}, "4 bytes of program data lie at 0x00F7FC-0x00F7FF"},
        {"in the boot block, after a gap",
         {0xF7F0, 0xF810},
         "20 bytes of program data lie at 0x00F7FC-0x00F81F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile hex(workFile(QStringLiteral("high.hex")));
        ASSERT_TRUE(hex.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const std::uint16_t start : c.starts) {
            // The data is all zeros: what counts is that the file gives a byte for an address, not
            // its value.
            hex.write(
                QByteArray::fromStdString(record(start, 0, std::vector<std::uint8_t>(16)) + "\n"));
        }
        hex.write(QByteArray::fromStdString(record(0, 1, {}) + "\n"));
        hex.close();

        const CliResult plain = run({"check", "--hex", "high.hex"});
        const CliResult json = run({"check", "--hex", "high.hex", "--json"});
        ASSERT_TRUE(plain.finished && json.finished);
        // A warning goes to stderr but leaves the exit code at 0, as the file is accepted.
        EXPECT_EQ(plain.exitCode, 0) << text(plain.err);
        EXPECT_EQ(json.exitCode, 0) << text(json.err);
        const QJsonArray warnings = QJsonDocument::fromJson(json.out.toUtf8())
                                        .object()[QStringLiteral("warnings")]
                                        .toArray();
        if (*c.warned == '\0') {
            EXPECT_EQ(plain.err, QString());
            EXPECT_EQ(warnings, QJsonArray());
            continue;
        }
        // The plain message puts the file's name in front, while the JSON entry below begins with
        // the text itself.
        EXPECT_TRUE(plain.err.startsWith(QStringLiteral("high.hex: warning: ") + c.warned))
            << text(plain.err);
        EXPECT_TRUE(plain.err.contains(QStringLiteral("overwritten or not written")));
        // One warning covers both records of the third row. The size is asserted because the next
        // line takes the first entry.
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].toString().startsWith(QLatin1String(c.warned)));
    }
}

}  // namespace
