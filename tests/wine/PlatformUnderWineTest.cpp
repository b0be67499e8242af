// The wizard's operating-system layer under Wine: the serial device map in the registry, the
// shell start and wait, the version and token queries, the system's ANSI code page and the
// elevated-task mode. The Win32 program checks them itself and needs no peer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "WineRun.h"

namespace {

void runPlatformChecks(const std::string& filter) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    const int exitCode = runUnderWine(
        wine, filter, {}, [](const std::string&) { return std::string("fail no peer"); },
        std::chrono::seconds(90));
    EXPECT_EQ(exitCode, 0) << "the Win32 checks failed; their output is above";
}

TEST(WinePlatform, SerialDeviceMapReadsTheRegistry) {
    runPlatformChecks("DeviceMap*");
}

TEST(WinePlatform, ShellStartAndWait) {
    runPlatformChecks("ChildProcess.*");
}

TEST(WinePlatform, ElevationVersionAndTheElevatedTaskMode) {
    runPlatformChecks("SystemQueries.*:ElevatedTask.*");
}

TEST(WinePlatform, AnsiCodePageOfTheSystemAndThroughTheSeam) {
    runPlatformChecks("AnsiCodePage.*:AnsiCodePageThroughTheSeam.*");
}

}  // namespace
