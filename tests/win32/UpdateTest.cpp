// One full update of the simulated device through the Win32 serial device; the peer checks
// the device's flash once the program has ended.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AnotherProgram.h"
#include "FirmwareImage.h"
#include "Peer.h"
#include "UpdateDriver.h"

namespace {

std::string port() {
    return runSetting("KIT_PORT", "COM7");
}

// The firmware file the flasher carries; the native build has already checked it.
void updateWithTheFlashersFirmware() {
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(loadFirmwareFile(runSetting("KIT_FIRMWARE_HEX", ""), image))
        << "no firmware file in KIT_FIRMWARE_HEX";
    UpdateDriver driver(port());
    EXPECT_TRUE(driver.run(image.data())) << driver.failure();
}

TEST(Update, WritesTheFlashersFirmwareIntoTheSimulatedDevice) {
    updateWithTheFlashersFirmware();
}

// Another program used the port before, with software flow control and the rest of what a
// program may leave. This device's answers never carry 0x11 or 0x13, so the other program's
// stop character is the byte that ends every frame; the standard characters bite the same way
// wherever a CRC or a version byte happens to be one of them.
TEST(Update, SucceedsWhateverLineSettingsAnotherProgramLeft) {
    const LeftBehind left = leaveHostileLineSettings(port(), 0x11, 0x04);
    ASSERT_EQ(left.failure, "");
    std::printf("%s", describe(left).c_str());
    ASSERT_FALSE(left.kept.empty()) << "nothing of the other program's settings stayed";
    updateWithTheFlashersFirmware();
}

}  // namespace
