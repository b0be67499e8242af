#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "PortNames_posix.h"
#include "SerialPorts.h"

namespace serialports {
namespace {

namespace fs = std::filesystem;

fs::path sysfsRoot() {
    const char* root = std::getenv("NORVCOMM_SYSFS_ROOT");
    return root != nullptr && *root != '\0' ? fs::path(root) : fs::path("/sys");
}

// sysfs attributes are one short line.
std::string attribute(const fs::path& device, const char* name) {
    std::ifstream file(device / name);
    std::string line;
    std::getline(file, line);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    line.erase(std::find_if_not(line.rbegin(), line.rend(), blank).base(), line.end());
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), blank));
    return line;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The tty's device, then up through the interface to the USB device, which alone has the
// vendor and product ids; its directory's name is the bus and port chain.
UsbBridge bridgeOfTty(const fs::path& tty) {
    std::error_code error;
    fs::path device = fs::canonical(tty / "device", error);
    for (int depth = 0; depth < 4 && !error && device.has_relative_path(); ++depth) {
        if (fs::exists(device / "idVendor", error)) {
            return {lowerCase(attribute(device, "idVendor")),
                    lowerCase(attribute(device, "idProduct")), attribute(device, "serial"),
                    device.filename().string()};
        }
        device = device.parent_path();
    }
    return {};
}

}  // namespace

std::vector<SerialPort> listSerialPorts() {
    std::vector<SerialPort> ports;
    std::error_code error;
    for (fs::directory_iterator tty(sysfsRoot() / "class" / "tty", error), end;
         !error && tty != end; tty.increment(error)) {
        const std::string comName = portnames::comNameOfTty(tty->path().filename().string());
        std::error_code missing;
        if (!comName.empty() && fs::exists(tty->path() / "device", missing)) {
            ports.push_back({comName, bridgeOfTty(tty->path())});
        }
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) {
        return portnames::comNumber(a.comName) < portnames::comNumber(b.comName);
    });
    return ports;
}

}  // namespace serialports
