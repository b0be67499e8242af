// The flasher as a process against the simulated device: result file, exit code, what crossed the
// wire and what the device's flash holds afterwards.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DeviceSim.h"
#include "FlasherProcess.h"
#include "FrameCodec.h"
#include "Norvcomm.h"
#include "PortHolder.h"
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

class FlasherRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WorkDir.isValid()); }

    QString workFile(const QString& name) const { return WorkDir.filePath(name); }

    static QProcessEnvironment offscreen() { return offscreenEnvironment(); }

    // Starts the flasher in the work directory, offscreen unless told otherwise, after leaving a
    // stale result there.
    RunResult run(const QStringList& arguments, const QString& program = TINDRA_PATH,
                  const QProcessEnvironment& environment = offscreen()) {
        return runFlasher(WorkDir.path(), arguments, program, environment, RunTimeoutMs);
    }

    static void expectResult(const RunResult& result, const char* text) {
        ASSERT_TRUE(result.finished) << "the flasher did not end";
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_EQ(result.status, std::optional<std::string>(text)) << result.output.toStdString();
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
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));
}

TEST_F(FlasherRun, UpdatesDeviceAlreadyInBootloaderWithoutResetCommand) {
    DeviceSim device(simArgs({"--mode", "bootloader"}));
    const RunResult result = run({"COM7"});
    device.stop();

    expectResult(result, status::OK);
    EXPECT_EQ(countKind(device.transcript(), "rx", "dev", "93"), 0);
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));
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
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));
}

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
    EXPECT_EQ(belowBootBlock(device.flash(), BootStart), expectedFlash(BootStart));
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

// Programs that hold the port without a lock, as a terminal program or a phone-sync service
// does: Linux lets both open it, and a reader beside the flasher would take the device's
// answers. The flasher refuses the port as Windows does, also for an ordinary user, who sees
// only the descriptors of processes of its own.
struct Holding {
    const char* name;
    PortHolder::Kind kind;
    bool asNobody;
};

void PrintTo(const Holding& holding, std::ostream* out) {
    *out << holding.name;
}

class HeldPort : public FlasherRun, public ::testing::WithParamInterface<Holding> {};

TEST_P(HeldPort, IsNotOpenedAndTheDeviceReceivesNothing) {
    constexpr uid_t Nobody = 65534;
    const Holding& holding = GetParam();
    DeviceSim device(simArgs());
    QStringList arguments{QStringLiteral("COM7")};
    QString program = TINDRA_PATH;
    uid_t user = static_cast<uid_t>(-1);
    if (holding.asNobody) {
        ASSERT_EQ(geteuid(), 0u) << "another user's view needs a test run as root";
        user = Nobody;
        // The terminal, its link and the result file's folder for that user, as a bridge the
        // kit's access rule gave to the logged-in user.
        ASSERT_EQ(chown(device.devicePath().c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(chmod(device.portDir().c_str(), 0755), 0);
        ASSERT_EQ(chmod(WorkDir.path().toLocal8Bit().constData(), 0777), 0);
        QFile result(workFile(status::FileName));
        ASSERT_TRUE(result.open(QIODevice::WriteOnly));
        ASSERT_EQ(fchown(result.handle(), Nobody, Nobody), 0);
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(Nobody),
                                QStringLiteral("--regid=%1").arg(Nobody),
                                QStringLiteral("--clear-groups"), program} +
                    arguments;
        program = QStringLiteral("setpriv");
    }
    PortHolder holder(device.devicePath(), holding.kind, user);
    ASSERT_TRUE(holder.holding());
    const RunResult result = run(arguments, program);
    device.stop();

    expectResult(result, status::CantOpenPort);
    EXPECT_EQ(countReceived(device.transcript()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldPort,
    ::testing::Values(Holding{"Reading", PortHolder::Kind::Reading, false},
                      Holding{"Silent", PortHolder::Kind::Silent, false},
                      Holding{"ReadingAsNobody", PortHolder::Kind::Reading, true},
                      Holding{"SilentAsNobody", PortHolder::Kind::Silent, true}),
    [](const ::testing::TestParamInfo<Holding>& info) { return std::string(info.param.name); });

// The frame of write command `index` (1-based) of a full update, as the flasher builds it.
int writeFrameLength(int index) {
    const std::vector<std::uint8_t> image = expectedFlash(BootStart);
    const auto address = static_cast<std::uint32_t>((index - 1) * WriteCommandBytes);
    std::vector<std::uint8_t> payload(CommandHeaderSize + WriteCommandBytes);
    putCommandHeader(payload.data(), address, WriteCommandBlocks);
    std::copy_n(image.begin() + address, WriteCommandBytes, payload.begin() + CommandHeaderSize);
    std::vector<std::uint8_t> frame(TxBufferSize);
    FrameCodec codec;
    return codec.buildFrame(frame.data(), TxBufferSize, WriteCode, payload.data(),
                            static_cast<int>(payload.size()));
}

// A device that stops taking bytes while the flasher has a write command to send: its side of
// the terminal stops (as a USB endpoint that no longer takes data), so the write really blocks.
// The write fails once its bound has passed and the run ends with the write step's text;
// without the bound the flasher would wait for ever on its window's thread.
TEST_F(FlasherRun, WriteTheDeviceStopsTakingEndsWithinTheWriteBound) {
    constexpr int Stalled = 3;
    DeviceSim device(simArgs({"--write-fault", std::to_string(Stalled) + ":stall"}));
    const RunResult result = run({"COM7"});
    device.stop();

    expectResult(result, status::WriteError);
    const auto transcript = device.transcript();
    const auto stall = std::find_if(transcript.begin(), transcript.end(),
                                    [](const auto& line) { return line.kind == "stall"; });
    ASSERT_NE(stall, transcript.end());
    // Nothing of the stalled command reached the device; the commands before it did.
    EXPECT_EQ(countKind(transcript, "rx", "write"), Stalled - 1);
    EXPECT_TRUE(
        std::none_of(stall, transcript.end(), [](const auto& line) { return line.dir == "rx"; }));
    // From the answer that let the write start to the flasher's close of the port.
    const auto close = std::find_if(stall, transcript.end(),
                                    [](const auto& line) { return line.kind == "close"; });
    ASSERT_NE(close, transcript.end());
    const long long waited = close->ms - stall->ms;
    const long long bound = TNorvComm::WriteBoundMs(57600, writeFrameLength(Stalled));
    EXPECT_GE(waited, TNorvComm::WriteTimeoutConstantMs);
    EXPECT_LE(waited, bound + 1000);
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
