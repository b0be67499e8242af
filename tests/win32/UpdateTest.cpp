// One full update of the simulated device through the Win32 serial device; the peer checks
// the device's flash once the program has ended.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "Peer.h"
#include "UpdateDriver.h"

namespace {

// The firmware file the flasher carries; the native build has already checked it.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(Update, WritesTheFlashersFirmwareIntoTheSimulatedDevice) {
    const std::vector<std::string> text = readLines(runSetting("KIT_FIRMWARE_HEX", ""));
    ASSERT_FALSE(text.empty()) << "no firmware file in KIT_FIRMWARE_HEX";
    std::vector<const char*> lines;
    for (const std::string& line : text) {
        lines.push_back(line.c_str());
    }
    std::vector<std::uint8_t> image(ProgramImageSize);
    ASSERT_TRUE(LoadProgramImage(image.data(), lines.data(), int(lines.size())));

    UpdateDriver driver(runSetting("KIT_PORT", "COM7"));
    EXPECT_TRUE(driver.run(image.data())) << driver.failure();
}

}  // namespace
