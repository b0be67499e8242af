// One full update of the simulated device by the Win32 program under Wine, through the
// prefix's COM7 link to the device's pseudo-terminal.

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

TEST(WineUpdate, Win32SerialDeviceUpdatesTheSimulatedDevice) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    DeviceSim device({}, "COM7");
    ASSERT_TRUE(device.running());
    const DosDeviceLink link(wine.prefix, 7, device.devicePath());
    const int exitCode = runUnderWine(
        wine, "Update.*",
        {{"KIT_PORT", "COM7"}, {"KIT_FIRMWARE_HEX", windowsPath(KIT_FIRMWARE_HEX)}},
        [](const std::string&) { return std::string("fail no peer"); }, std::chrono::seconds(150));
    EXPECT_EQ(exitCode, 0) << "the Win32 update failed; its output is above";

    device.stop();
    const FlashCheck flash = checkFlashDump(device.flashPath(), 0xF800);
    EXPECT_TRUE(flash.right) << flash.detail;
    // The device saw the opening rate and the bootloader's rate on its terminal.
    const sim::WireSummary wire = sim::summarizeTranscript(device.transcript());
    EXPECT_EQ(wire.rates, (std::vector<long>{19200, 57600}));
}

}  // namespace
