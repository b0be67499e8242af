// Full updates of the simulated device by the Win32 program under Wine, through a link of the
// prefix's to the device's pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "DeviceSim.h"
#include "FlashCheck.h"
#include "Transcript.h"
#include "WineRun.h"

namespace {

// Wine shows the whole file system as drive Z:.
std::string windowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// Runs the program's update test `filter` against a fresh simulated device on COM`number` and
// checks its flash afterwards. Each test has its own number, so that they may run in parallel.
void updateUnderWine(const std::string& filter, int number) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    const std::string comName = "COM" + std::to_string(number);
    DeviceSim device({}, comName);
    ASSERT_TRUE(device.running());
    const DosDeviceLink link(wine.prefix, number, device.devicePath());
    const int exitCode = runUnderWine(
        wine, filter, {{"KIT_PORT", comName}, {"KIT_FIRMWARE_HEX", windowsPath(KIT_FIRMWARE_HEX)}},
        [](const std::string&) { return std::string("fail no peer"); }, std::chrono::seconds(150));
    EXPECT_EQ(exitCode, 0) << "the Win32 update failed; its output is above";

    device.stop();
    const FlashCheck flash = checkFlashDump(device.flashPath(), 0xF800);
    EXPECT_TRUE(flash.right) << flash.detail;
    // The device saw the opening rate and the bootloader's rate on its terminal.
    const sim::WireSummary wire = sim::summarizeTranscript(device.transcript());
    EXPECT_EQ(wire.rates, (std::vector<long>{19200, 57600}));
}

TEST(WineUpdate, Win32SerialDeviceUpdatesTheSimulatedDevice) {
    updateUnderWine("Update.WritesTheFlashersFirmwareIntoTheSimulatedDevice", 7);
}

// Another Win32 program left software flow control and the rest on the port first.
TEST(WineUpdate, Win32SerialDeviceUpdatesWhateverAnotherProgramLeftOnThePort) {
    updateUnderWine("Update.SucceedsWhateverLineSettingsAnotherProgramLeft", 8);
}

}  // namespace
