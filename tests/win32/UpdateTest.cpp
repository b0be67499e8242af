// One full update of the simulated device through the Win32 serial device; the peer checks
// the device's flash once the program has ended.

#include <gtest/gtest.h>

#include <vector>

#include "FirmwareImage.h"
#include "Peer.h"
#include "UpdateDriver.h"

namespace {

TEST(Update, WritesTheEmbeddedFirmwareIntoTheSimulatedDevice) {
    std::vector<std::uint8_t> image(ProgramImageSize);
    ASSERT_TRUE(LoadProgramImage(image.data()));

    UpdateDriver driver(runSetting("KIT_PORT", "COM7"));
    EXPECT_TRUE(driver.run(image.data())) << driver.failure();
}

}  // namespace
