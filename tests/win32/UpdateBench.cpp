// The Win32 half of the update benchmark under Wine: one full update through the Win32 serial
// device, as the flasher runs it, timed from the first open to the last close. The native half
// (bench/wine_update_bench) holds the simulated device and works out the least time the exchange
// could have taken.
//   win32_update COMn FIRMWARE.hex

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "UpdateDriver.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: win32_update COMn FIRMWARE.hex\n");
        return 2;
    }
    std::vector<std::uint8_t> image;
    if (!loadFirmwareFile(argv[2], image)) {
        std::fprintf(stderr, "cannot load %s\n", argv[2]);
        return 2;
    }
    UpdateDriver driver(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    const bool done = driver.run(image.data());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) {
        std::printf("update failed after %.3f s: %s\n", wall, driver.failure().c_str());
        return 1;
    }
    std::printf("update done in %.3f s\n", wall);
    return 0;
}
