// One full update of the simulated device by the Win32 program under Wine, through the
// prefix's COM7 link to the device's pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "DeviceSim.h"
#include "FlashCheck.h"
#include "WineRun.h"

namespace {

TEST(WineUpdate, Win32SerialDeviceUpdatesTheSimulatedDevice) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    DeviceSim device({}, "COM7");
    ASSERT_TRUE(device.running());
    const DosDeviceLink link(wine.prefix, 7, device.devicePath());
    const int exitCode = runUnderWine(
        wine, "Update.*", {{"KIT_PORT", "COM7"}},
        [](const std::string&) { return std::string("fail no peer"); }, std::chrono::seconds(150));
    EXPECT_EQ(exitCode, 0) << "the Win32 update failed; its output is above";

    device.stop();
    const FlashCheck flash = checkFlashDump(device.flashPath(), 0xF800);
    EXPECT_TRUE(flash.right) << flash.detail;
    // The device saw the opening rate and the bootloader's rate on its terminal.
    const auto lines = device.transcript();
    const auto saw = [&](const std::string& kind) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(" -- ") != std::string::npos && line.size() >= kind.size() &&
                   line.compare(line.size() - kind.size(), kind.size(), kind) == 0;
        });
    };
    EXPECT_TRUE(saw("baud 19200"));
    EXPECT_TRUE(saw("baud 57600"));
}

}  // namespace
