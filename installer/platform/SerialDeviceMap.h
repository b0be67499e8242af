#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One serial port the system lists as present: the kernel's name for its device and the COM
// name it was given (\Device\Silabser0, COM3).
struct SerialDeviceEntry {
    std::string kernelName;
    std::string comName;

    bool operator==(const SerialDeviceEntry&) const = default;
};

// The serial ports the wizard may use now, in the system's own order: those of
// serialports::listPorts() that a driver serves (they have a kernel name) and whose device this
// user may both read and write, as a port whose driver does not serve this user is of no use to
// it. Windows: every value of the device map; Linux: the ttys a driver serves, each under the
// Windows driver's name for it (\Device\Silabser0 for ttyUSB0 of cp210x).
std::vector<SerialDeviceEntry> listSerialDevices();

// COM name of the first entry whose kernel name, in capitals, contains `pattern` as written
// (the pattern itself is not converted, so a pattern in small letters never matches); empty
// when none does or the pattern is empty.
std::string findDevicePort(const std::vector<SerialDeviceEntry>& entries, std::string_view pattern);

}  // namespace platform
