// Every fault the simulated device offers, one run of the real flasher each: the result text,
// an end within a bound that only catches hangs, and what the device's flash really holds
// afterwards, from its dump. The device starts with an older application in flash and runs
// without pacing; rows about answer times use a small boot block, so that a late answer to
// every command still keeps the run short.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceSim.h"
#include "FlasherProcess.h"
#include "HexFiles.h"
#include "StatusFile.h"

namespace {

constexpr std::uint32_t FullBootStart = 0xF800;   // 62 erase and 18 write commands
constexpr std::uint32_t SmallBootStart = 0x0800;  // 2 erase commands and 1 write command
constexpr int EraseSpan = 1024;
constexpr int WriteSpan = 3584;
constexpr int NotCounted = -1;

struct Fault {
    const char* name;
    std::vector<std::string> deviceArgs;
    // Where the outcome hangs on which of two moments comes first (a late answer against the
    // next time-out), every result either order gives; otherwise one.
    std::vector<const char*> results;
    int erases = NotCounted;  // erase commands the device received
    int writes = NotCounted;  // write commands the device received
    std::uint32_t bootStart = FullBootStart;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

// What the flash below the boot block must hold after a run that ended with `result`, having
// received `erases` erase and `writes` write commands: erase goes from the top down in 1 KiB
// steps, write from 0 up in 3.5 KiB steps.
std::vector<std::uint8_t> flashAfter(const std::string& result, int erases, int writes,
                                     std::uint32_t bootStart) {
    if (result == status::OK) {
        return expectedFlash(bootStart);
    }
    std::vector<std::uint8_t> flash = oldApplicationFlash(bootStart);
    const auto top = static_cast<std::int64_t>(bootStart);
    const std::int64_t erasedFrom =
        std::max<std::int64_t>(0, top - std::int64_t{erases} * EraseSpan);
    std::fill(flash.begin() + erasedFrom, flash.end(), 0xFF);
    const std::vector<std::uint8_t> image = expectedFlash(bootStart);
    const std::int64_t writtenTo = std::min<std::int64_t>(top, std::int64_t{writes} * WriteSpan);
    std::copy(image.begin(), image.begin() + writtenTo, flash.begin());
    return flash;
}

class FaultMatrix : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultMatrix, EndsWithItsResultAndTheFlashItLeft) {
    const Fault& fault = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const std::string oldFlash = work.filePath("old-application.hex").toStdString();
    ASSERT_TRUE(writeHexImage(oldFlash, oldApplicationFlash(fault.bootStart)));

    std::vector<std::string> args{"--no-pacing",
                                  "--erase-ms",
                                  "0",
                                  "--write-ms",
                                  "0",
                                  "--flash-in",
                                  oldFlash,
                                  "--boot-start",
                                  std::to_string(fault.bootStart)};
    args.insert(args.end(), fault.deviceArgs.begin(), fault.deviceArgs.end());
    DeviceSim device(args);
    const RunResult run = runFlasher(work.path(), {"COM7"});
    device.stop();

    ASSERT_TRUE(run.finished) << "the flasher did not end within the bound";
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(run.status.has_value()) << "no result file";
    const std::string result = *run.status;
    EXPECT_TRUE(std::find(fault.results.begin(), fault.results.end(), result) !=
                fault.results.end())
        << "result \"" << result << "\"\n"
        << run.output.toStdString();

    const auto transcript = device.transcript();
    const int erases = countKind(transcript, "rx", "erase");
    const int writes = countKind(transcript, "rx", "write");
    if (fault.erases != NotCounted) {
        EXPECT_EQ(erases, fault.erases);
    }
    if (fault.writes != NotCounted) {
        EXPECT_EQ(writes, fault.writes);
    }
    // A failed write comes only after a complete erase; success only with everything written.
    if (result == status::WriteError || result == status::OK) {
        EXPECT_EQ(erases, static_cast<int>(fault.bootStart) / EraseSpan);
    }
    EXPECT_EQ(belowBootBlock(device.flash(), fault.bootStart),
              flashAfter(result, erases, writes, fault.bootStart));
}

using Args = std::vector<std::string>;

Fault counted(const char* name, Args args, const char* result, int erases, int writes) {
    return {name, std::move(args), {result}, erases, writes};
}

// An answer of one kind `ms` late, with the small boot block.
Fault late(const char* name, const char* kind, int ms, std::initializer_list<const char*> results,
           std::uint32_t bootStart = SmallBootStart) {
    return {name,       {"--late", std::string(kind) + ":" + std::to_string(ms)},
            results,    NotCounted,
            NotCounted, bootStart};
}

// clang-format off
const Fault Faults[] = {
    // Nothing or nonsense from the device: the flash is never touched.
    counted("Silence", {"--mode", "silent"}, status::NoBootloader, 0, 0),
    counted("ProbeAnsweredWithGarbage", {"--probe-garbage", "40"}, status::NoBootloader, 0, 0),
    counted("ProbeAnswerLengthBelow3", {"--probe-short", "20"}, status::NoBootloader, 0, 0),
    counted("ResetUnanswered", {"--no-reset-answer"}, status::ResetError, 0, 0),
    counted("InfoBadCrc", {"--info-bad-crc"}, status::NoBootloader, 0, 0),
    counted("InfoWrongCommandByte", {"--info-wrong-cmd"}, status::NoBootloader, 0, 0),
    counted("InfoUnanswered", {"--no-info-answer"}, status::NoBootloader, 0, 0),
    // The bootloader still answers the information request after a failed activation.
    counted("SyncAnsweredWithWrongByte", {"--sync-after", "11", "--sync-wrong-byte", "0x55"},
            status::OK, 62, 18),
    counted("InfoPaddedTo24Bytes", {"--info-long"}, status::OK, 62, 18),
    // Noise before every answer: the information frame is still found behind it, the first
    // erase answer is not.
    counted("NoiseBeforeAnswers", {"--noise", "8"}, status::EraseError, 1, 0),

    // Failure at command k of erase (executed, answer wrong) and of write.
    counted("EraseFirstUnanswered", {"--erase-fault", "1:silent"}, status::EraseError, 1, 0),
    counted("EraseBadCrcMidway", {"--erase-fault", "31:badcrc"}, status::EraseError, 31, 0),
    counted("EraseLastWrongCommand", {"--erase-fault", "62:wrongcmd"}, status::EraseError, 62, 0),
    counted("WriteFirstUnanswered", {"--write-fault", "1:silent"}, status::WriteError, 62, 1),
    counted("WriteBadCrcMidway", {"--write-fault", "9:badcrc"}, status::WriteError, 62, 9),
    counted("WriteLastWrongCommand", {"--write-fault", "18:wrongcmd"}, status::WriteError, 62, 18),
    counted("WriteAnswerWithoutEtx", {"--write-fault", "7:etx5"}, status::WriteError, 62, 7),

    // The port vanishing in each phase; a vanished erase or write never completes on the device.
    counted("VanishAtProbe", {"--vanish-at", "probe"}, status::NoBootloader, 0, 0),
    counted("VanishAtReset", {"--vanish-at", "reset"}, status::ResetError, 0, 0),
    counted("VanishAtSync", {"--vanish-at", "sync"}, status::NoBootloader, 0, 0),
    counted("VanishAtInfo", {"--vanish-at", "info"}, status::NoBootloader, 0, 0),
    counted("VanishMidErase", {"--erase-fault", "31:vanish"}, status::EraseError, 30, 0),
    counted("VanishMidWrite", {"--write-fault", "3:vanish"}, status::WriteError, 62, 2),

    // Answers at half and at twice each time-out: probe and reset 1000 ms, sync 100 ms,
    // information 50 ms, erase 1500 ms, write 2500 ms.
    late("ProbeAtHalfTimeout", "probe", 500, {status::OK}),
    late("ProbeAtTwiceTimeout", "probe", 2000, {status::NoBootloader}),
    late("ResetAtHalfTimeout", "reset", 500, {status::OK}),
    late("ResetAtTwiceTimeout", "reset", 2000, {status::ResetError}),
    late("SyncAtHalfTimeout", "sync", 50, {status::OK}),
    // Unread bytes wait for the next read: a later sync attempt takes an earlier echo, and the
    // echoes still under way break whichever information, erase or write answer they land in
    // front of; which one depends on how the machine schedules the two programs.
    late("SyncAtTwiceTimeout", "sync", 200,
         {status::NoBootloader, status::EraseError, status::WriteError},
         FullBootStart),
    late("InfoAtHalfTimeout", "info", 25, {status::OK}),
    // The first answer meets the second request's time-out: taken, the second answer then
    // spoils the first erase; missed, the bootloader counts as not found.
    late("InfoAtTwiceTimeout", "info", 100, {status::NoBootloader, status::EraseError}),
    late("EraseAtHalfTimeout", "erase", 750, {status::OK}),
    late("EraseAtTwiceTimeout", "erase", 3000, {status::EraseError}),
    late("WriteAtHalfTimeout", "write", 1250, {status::OK}),
    late("WriteAtTwiceTimeout", "write", 5000, {status::WriteError}),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
