/*
 * Builds the list of serial ports from the tty class folder in sysfs. Each tty passes through
 * filters for a COM name, a driver and a UART, then gets a Windows-style kernel name and an access
 * check, and the result is sorted. listAllSerialPorts keeps ports the user may not use, with the
 * reason; listSerialDevices drops them.
 */
#include "SerialDeviceMap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "PortNames.h"
#include "PortNames_posix.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

struct DriverName {
    std::string_view linuxName;
    std::string_view windowsName;
};
// findDevicePort puts kernel names in capitals before it compares, so the letter case here does
// not affect a match.
constexpr DriverName windowsDriverNames[] = {{"cp210x", "Silabser"},
                                             {"ftdi_sio", "VCP"},
                                             {"pl2303", "ProlificSerial"},
                                             {"cdc_acm", "USBSER"}};

std::string windowsDriverName(const std::string& linuxName) {
    for (const DriverName& d : windowsDriverNames) {
        if (d.linuxName == linuxName) {
            return std::string(d.windowsName);
        }
    }
    // A driver not in the table keeps its Linux name.
    return linuxName;
}

fs::path sysfsRoot() {
    const char* root = std::getenv("NORVCOMM_SYSFS_ROOT");
    // An empty variable counts as unset.
    return (root != nullptr && *root != '\0') ? fs::path(root) : fs::path("/sys");
}

// A serial core port without a UART behind it reports type 0 (unknown).
bool hasNoUart(const fs::path& tty) {
    std::ifstream in(tty / "type");
    int type = -1;
    // A missing or unreadable type file does not count as "no UART", so such a port stays listed.
    return (in >> type) && type == 0;
}

// Whether this user may read and write `device`; why not otherwise.
bool userMayReadAndWrite(const std::string& device, std::string& problem) {
    if (device.empty()) {
        problem = "no device";
        return false;
    }
    // AT_EACCESS checks with the effective user and group, as opening the device would; by default
    // the real ones are used.
    if (faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
        return true;
    }
    problem = errno == EACCES ? "permission denied" : std::strerror(errno);
    return false;
}

struct Tty {
    std::string prefix;  // "ttyUSB"
    unsigned number = 0;
    SerialPortInfo info;
};

}  // namespace

std::vector<SerialPortInfo> listAllSerialPorts() {
    const fs::path ttyClass = sysfsRoot() / "class" / "tty";
    // With the error code nothing is thrown: a missing folder gives an empty list, and a failure
    // midway ends the listing with the ports found so far.
    std::vector<Tty> found;
    std::error_code error;
    for (fs::directory_iterator item(ttyClass, error), end; !error && item != end;
         item.increment(error)) {
        const fs::path ttyPath = item->path();
        const std::string name = ttyPath.filename().string();
        const std::string comName = portnames::comNameOfTty(name);
        if (comName.empty()) {
            continue;
        }
        std::error_code noDriver;
        // The last part of the link's target is the driver's name; a tty without this link has no
        // driver and is skipped.
        const fs::path driver = fs::read_symlink(ttyPath / "device" / "driver", noDriver);
        if (noDriver || driver.filename().empty()) {
            continue;
        }
        if (hasNoUart(ttyPath)) {
            continue;
        }
        // Every name with a COM name is letters followed by its number.
        const std::size_t digits = name.find_first_of("0123456789");
        Tty tty;
        tty.prefix = name.substr(0, digits);
        tty.number = static_cast<unsigned>(std::stoul(name.substr(digits)));
        // The number is the tty's own: ttyUSB3 served by ftdi_sio becomes \Device\VCP3.
        tty.info.entry.kernelName = "\\Device\\" + windowsDriverName(driver.filename().string()) +
                                    std::to_string(tty.number);
        tty.info.entry.comName = comName;
        tty.info.devicePath = portnames::devicePath(portnames::comNumber(comName));
        tty.info.accessible = userMayReadAndWrite(tty.info.devicePath, tty.info.accessProblem);
        found.push_back(std::move(tty));
    }
    std::sort(found.begin(), found.end(), [](const Tty& a, const Tty& b) {
        // Numbers are compared as numbers, so ttyUSB2 comes before ttyUSB10.
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.number < b.number;
    });
    std::vector<SerialPortInfo> ports;
    for (Tty& tty : found) {
        ports.push_back(std::move(tty.info));
    }
    return ports;
}

std::vector<SerialDeviceEntry> listSerialDevices() {
    std::vector<SerialDeviceEntry> entries;
    for (SerialPortInfo& port : listAllSerialPorts()) {
        if (port.accessible) {
            entries.push_back(std::move(port.entry));
        }
    }
    return entries;
}

}  // namespace platform
