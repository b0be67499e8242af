// The flasher as a process against the simulated device: result file, exit code, what crossed the
// wire and what the device's flash holds afterwards.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceSim.h"
#include "FirmwareImage.h"
#include "HexFiles.h"
#include "Norvcomm.h"
#include "StatusFile.h"

namespace {

constexpr std::uint32_t BootStart = 0xF800;
constexpr int RunTimeoutMs = 60000;

// Fast device: no line-rate pacing and no device time for erase and write.
std::vector<std::string> simArgs(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--no-pacing", "--erase-ms", "0", "--write-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Number of transcript lines in `direction` ("rx", "tx", "--") of that kind and, when given,
// with these arguments ("dev" "93").
int countKind(const std::vector<sim::TranscriptLine>& transcript, std::string_view direction,
              std::string_view kind, std::string_view arguments = {}) {
    return static_cast<int>(
        std::count_if(transcript.begin(), transcript.end(), [&](const sim::TranscriptLine& line) {
            return line.dir == direction && line.kind == kind &&
                   (arguments.empty() || line.args == arguments);
        }));
}

int countReceived(const std::vector<sim::TranscriptLine>& transcript) {
    return static_cast<int>(
        std::count_if(transcript.begin(), transcript.end(),
                      [](const sim::TranscriptLine& line) { return line.dir == "rx"; }));
}

// The device's flash as it must be after an update: the embedded image below the boot block,
// its reset vector moved below the block and replaced by a GOTO to BootStart + 2.
std::vector<std::uint8_t> expectedFlash() {
    std::vector<std::uint8_t> image(ProgramImageSize);
    EXPECT_TRUE(LoadProgramImage(image.data()));
    for (std::uint32_t i = 0; i < 4; ++i) {
        image[BootStart - 4 + i] = image[i];
    }
    const std::uint32_t word = (BootStart + 2) / 2;
    image[0] = std::uint8_t(word);
    image[1] = 0xEF;
    image[2] = std::uint8_t(word >> 8);
    image[3] = std::uint8_t(0xF0 | (word >> 16));
    image.resize(BootStart);
    return image;
}

std::vector<std::uint8_t> belowBootBlock(std::vector<std::uint8_t> flash) {
    flash.resize(BootStart);
    return flash;
}

const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> OldApplication{
    {0x0000, {0x20, 0xEF, 0x00, 0xF0, 0x00, 0x00}},
    {0x0100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {BootStart - 16,
     {0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5,
      0x5A}}};

std::vector<std::uint8_t> oldApplicationFlash() {
    std::vector<std::uint8_t> flash(BootStart, 0xFF);
    for (const auto& [address, bytes] : OldApplication) {
        std::copy(bytes.begin(), bytes.end(), flash.begin() + address);
    }
    return flash;
}

struct RunResult {
    bool finished = false;
    int exitCode = -1;
    std::optional<std::string> status;  // content of status.dat, none when there is no file
    QString output;
};

class FlasherRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WorkDir.isValid()); }

    QString workFile(const QString& name) const { return WorkDir.filePath(name); }

    static QProcessEnvironment offscreen() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    // Starts the flasher in the work directory, offscreen unless told otherwise, after leaving a
    // stale result there.
    RunResult run(const QStringList& arguments, const QString& program = TINDRA_PATH,
                  const QProcessEnvironment& environment = offscreen()) {
        if (!QFileInfo(workFile(status::FileName)).isDir()) {
            QFile stale(workFile(status::FileName));
            EXPECT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
        }
        QProcess flasher;
        flasher.setProgram(program);
        flasher.setArguments(arguments);
        flasher.setWorkingDirectory(WorkDir.path());
        flasher.setProcessEnvironment(environment);
        flasher.setProcessChannelMode(QProcess::MergedChannels);
        flasher.start();

        RunResult result;
        result.finished = flasher.waitForFinished(RunTimeoutMs);
        if (!result.finished) {
            flasher.kill();
            flasher.waitForFinished();
        }
        result.output = QString::fromLocal8Bit(flasher.readAll());
        if (flasher.exitStatus() == QProcess::NormalExit) {
            result.exitCode = flasher.exitCode();
        }
        QFile file(workFile(status::FileName));
        if (file.open(QIODevice::ReadOnly)) {
            result.status = file.readAll().toStdString();
        }
        return result;
    }

    static void expectResult(const RunResult& result, const char* text) {
        ASSERT_TRUE(result.finished) << "the flasher did not end";
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_EQ(result.status, std::optional<std::string>(text)) << result.output.toStdString();
    }

    // An older application in flash, for runs that must leave the flash alone.
    std::string oldApplicationFile() const {
        const std::string path = workFile("old-application.hex").toStdString();
        EXPECT_TRUE(writeHexImage(path, oldApplicationFlash()));
        return path;
    }

    QTemporaryDir WorkDir;
};

TEST_F(FlasherRun, UpdatesRunningApplication) {
    DeviceSim device(simArgs());
    // Arguments after the first are ignored.
    const RunResult result = run({"COM7", "COM1"});
    device.stop();

    expectResult(result, status::OK);
    const auto transcript = device.transcript();
    EXPECT_EQ(countKind(transcript, "rx", "dev", "81"), 1);
    EXPECT_EQ(countKind(transcript, "rx", "dev", "93"), 1);
    EXPECT_EQ(countKind(transcript, "rx", "erase"), 62);
    EXPECT_EQ(countKind(transcript, "rx", "write"), 18);
    EXPECT_EQ(belowBootBlock(device.flash()), expectedFlash());
}

TEST_F(FlasherRun, UpdatesDeviceAlreadyInBootloaderWithoutResetCommand) {
    DeviceSim device(simArgs({"--mode", "bootloader"}));
    const RunResult result = run({"COM7"});
    device.stop();

    expectResult(result, status::OK);
    EXPECT_EQ(countKind(device.transcript(), "rx", "dev", "93"), 0);
    EXPECT_EQ(belowBootBlock(device.flash()), expectedFlash());
}

TEST_F(FlasherRun, SecondInformationRequestRescuesFailedActivation) {
    // No sync byte is echoed in either series of five, so the activation fails; the bootloader
    // still answers the information request that follows.
    DeviceSim device(simArgs({"--sync-after", "11"}));
    const RunResult result = run({"COM7"});
    device.stop();

    expectResult(result, status::OK);
    const auto transcript = device.transcript();
    EXPECT_EQ(countKind(transcript, "rx", "sync"), 10);
    EXPECT_EQ(countKind(transcript, "rx", "info"), 1);
    EXPECT_EQ(belowBootBlock(device.flash()), expectedFlash());
}

// A run that ends early: its result, how far it got on the wire, and whether the flash had to
// stay as it was.
struct EarlyEnd {
    const char* name;
    std::vector<std::string> deviceArgs;
    const char* result;
    int erases;  // erase commands the device received
    int writes;  // write commands the device received
    bool flashUntouched;
};

void PrintTo(const EarlyEnd& run, std::ostream* out) {
    *out << run.name;
}

class FlasherEarlyEnd : public FlasherRun, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(FlasherEarlyEnd, ReportsAndStops) {
    const EarlyEnd& expected = GetParam();
    const std::string oldFlash = oldApplicationFile();
    std::vector<std::string> deviceArgs = expected.deviceArgs;
    deviceArgs.insert(deviceArgs.end(), {"--flash-in", oldFlash});
    DeviceSim device(simArgs(deviceArgs));
    const RunResult result = run({"COM7"});
    device.stop();

    expectResult(result, expected.result);
    const auto transcript = device.transcript();
    EXPECT_EQ(countKind(transcript, "rx", "erase"), expected.erases);
    EXPECT_EQ(countKind(transcript, "rx", "write"), expected.writes);
    if (expected.flashUntouched) {
        EXPECT_EQ(belowBootBlock(device.flash()), oldApplicationFlash());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FlasherEarlyEnd,
    ::testing::Values(
        EarlyEnd{"ResetNotAnswered", {"--no-reset-answer"}, status::ResetError, 0, 0, true},
        EarlyEnd{"NoDevice", {"--mode", "silent"}, status::NoBootloader, 0, 0, true},
        EarlyEnd{"EraseUnanswered", {"--erase-fault", "3:silent"}, status::EraseError, 3, 0, false},
        EarlyEnd{"EraseAnswerWrongCommand", {"--erase-fault", "5:wrongcmd"}, status::EraseError, 5, 0, false},
        EarlyEnd{"WriteUnanswered", {"--write-fault", "2:silent"}, status::WriteError, 62, 2, false},
        EarlyEnd{"WriteAnswerBadCrc", {"--write-fault", "4:badcrc"}, status::WriteError, 62, 4, false},
        EarlyEnd{"WriteAnswerWithoutEtx", {"--write-fault", "7:etx5"}, status::WriteError, 62, 7, false},
        EarlyEnd{"PortVanishesMidWrite", {"--write-fault", "3:vanish"}, status::WriteError, 62, 2, false}),
    [](const ::testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(FlasherRun, CorruptedImageStopsBeforeTheBootloader) {
    DeviceSim device(simArgs());
    const RunResult result = run({"COM7"}, TINDRA_BADIMAGE_PATH);
    device.stop();

    expectResult(result, status::BadUpdateData);
    // The probe went out; nothing after it did.
    const auto transcript = device.transcript();
    EXPECT_EQ(countKind(transcript, "rx", "dev", "81"), 1);
    EXPECT_EQ(countReceived(transcript), 1);
}

TEST_F(FlasherRun, UnwritableResultFileDoesNotStopTheRun) {
    ASSERT_TRUE(QDir(WorkDir.path()).mkdir(status::FileName));
    DeviceSim device(simArgs());
    const RunResult result = run({"COM7"});
    device.stop();

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(QFileInfo(workFile(status::FileName)).isDir());
    EXPECT_EQ(countKind(device.transcript(), "rx", "write"), 18);
    EXPECT_EQ(belowBootBlock(device.flash()), expectedFlash());
}

TEST_F(FlasherRun, PortHeldByAnotherProgramIsNotUsed) {
    DeviceSim device(simArgs());
    TNorvComm holder;
    holder.SetPortNumber("COM7");
    ASSERT_TRUE(holder.OpenComm());
    const RunResult result = run({"COM7"});
    holder.CloseComm();
    device.stop();

    expectResult(result, status::CantOpenPort);
    EXPECT_EQ(countReceived(device.transcript()), 0);
}

// Started from a session without a display, or with one that cannot be reached, the flasher
// must still end normally and leave its result instead of aborting in the window system.
TEST_F(FlasherRun, EndsNormallyWithoutAUsableDisplay) {
    const struct {
        const char* name;
        const char* display;
    } cases[] = {{"no display", nullptr}, {"display that cannot be reached", ":4093"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.remove(name);
        }
        if (c.display != nullptr) {
            environment.insert("DISPLAY", c.display);
        }
        expectResult(run({}, TINDRA_PATH, environment), status::NoParameter);
    }
}

// Command lines that must end before any port is opened, with a device waiting on COM1, the port
// the component falls back to for a name it refuses.
struct Refused {
    const char* name;
    QStringList arguments;
    const char* result;
};

void PrintTo(const Refused& run, std::ostream* out) {
    *out << run.name;
}

class FlasherCommandLine : public FlasherRun, public ::testing::WithParamInterface<Refused> {};

TEST_P(FlasherCommandLine, EndsWithoutTouchingAnyPort) {
    DeviceSim device(simArgs(), "COM1");
    const RunResult result = run(GetParam().arguments);
    device.stop();

    expectResult(result, GetParam().result);
    EXPECT_EQ(countReceived(device.transcript()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, FlasherCommandLine,
    ::testing::Values(Refused{"NoArgument", {}, status::NoParameter},
                      Refused{"LowerCase", {"com3"}, status::CantOpenPort},
                      Refused{"NumberZero", {"COM0"}, status::CantOpenPort},
                      Refused{"NumberTooLarge", {"COM257"}, status::CantOpenPort},
                      Refused{"OtherPrefix", {"LPT1"}, status::CantOpenPort},
                      Refused{"Empty", {""}, status::CantOpenPort},
                      Refused{"NoSuchPort", {"COM200"}, status::CantOpenPort}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
