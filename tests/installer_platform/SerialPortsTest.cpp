// The system's serial ports and their USB bridges on Linux, against a stand-in sysfs laid out as
// the kernel lays it out: class/tty entries that link into the device tree, and each tty's
// "device" link to the device that serves it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "SerialPortPrinters.h"
#include "SerialPorts.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using serialports::SerialPort;
using serialports::UsbBridge;

class StandInSysfs {
public:
    StandInSysfs() {
        fs::create_directories(root / "class" / "tty");
        setenv("NORVCOMM_SYSFS_ROOT", root.c_str(), 1);
    }
    ~StandInSysfs() { unsetenv("NORVCOMM_SYSFS_ROOT"); }

    // A tty below `parent` (a path under devices/) whose "device" is `device`, a path relative
    // to the tty's own folder.
    void addTty(const std::string& name, const fs::path& parent, const fs::path& device) {
        const fs::path tty = root / "devices" / parent / "tty" / name;
        fs::create_directories(tty);
        fs::create_directories(tty / device);
        fs::create_symlink(device, tty / "device");
        fs::create_symlink(tty, root / "class" / "tty" / name);
    }

    // The attributes of a USB device under devices/.
    void describe(const fs::path& usbDevice, const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            std::ofstream(root / "devices" / usbDevice / name) << value << "\n";
        }
    }

    TempDir dir;
    fs::path root = dir / "sys";
};

const fs::path Usb1 = "pci0000:00/0000:00:14.0/usb1";

// A CP210x with its serial number; a CDC-ACM device without one, whose tty hangs off the
// interface itself; the board's own port; a terminal with no COM name; a tty without a device.
TEST(SerialPorts, EachTtyWithAComNameAndItsBridge) {
    StandInSysfs sys;
    sys.addTty("ttyUSB0", Usb1 / "1-1/1-1.4/1-1.4:1.0/ttyUSB0", "../..");
    sys.describe(Usb1 / "1-1/1-1.4",
                 {{"idVendor", "10C4"}, {"idProduct", "EA60"}, {"serial", "0001"}});
    sys.addTty("ttyACM0", Usb1 / "2-3/2-3:1.0", "../..");
    sys.describe(Usb1 / "2-3", {{"idVendor", "2e8a"}, {"idProduct", "000a"}});
    sys.addTty("ttyS0", "platform/serial8250", "../..");
    sys.addTty("tty0", "virtual", "../..");
    fs::create_directories(sys.root / "class" / "tty" / "ttyS1");

    const std::vector<SerialPort> expected = {
        {"COM1", {}},
        {"COM33", {"10c4", "ea60", "0001", "1-1.4"}},
        {"COM65", {"2e8a", "000a", "", "2-3"}},
    };
    EXPECT_EQ(serialports::listSerialPorts(), expected);
    for (const SerialPort& port : expected) {
        SCOPED_TRACE(port.comName);
        EXPECT_EQ(serialports::usbBridgeOf(port.comName), port.bridge);
    }
    for (const char* name : {"COM2", "COM34", "com33", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(serialports::usbBridgeOf(name), UsbBridge{});
    }
}

TEST(SerialPorts, NoSysfsNoPorts) {
    StandInSysfs sys;
    fs::remove_all(sys.root);
    EXPECT_TRUE(serialports::listSerialPorts().empty());
    EXPECT_EQ(serialports::usbBridgeOf("COM33"), UsbBridge{});
}

}  // namespace
