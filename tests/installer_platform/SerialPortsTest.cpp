// The system's serial ports and their USB bridges on Linux, against a stand-in sysfs laid out as
// the kernel lays it out: class/tty entries that link into the device tree, and each tty's
// "device" link to the device that serves it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PortHolder.h"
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

// The folder where ports are published as COMn links, for one test.
class StandInPortDir {
public:
    StandInPortDir() { setenv("NORVCOMM_PORT_DIR", dir.path().c_str(), 1); }
    ~StandInPortDir() { unsetenv("NORVCOMM_PORT_DIR"); }

    fs::path operator/(const std::string& name) const { return dir / name; }

    TempDir dir;
};

// One entry carries all the system tells of a port, from the one stand-in root: its kernel name
// by its driver, its device in the port directory, its bridge and whether this user may use the
// device, in the order of the tty names. A port without a UART is no port; one that no driver
// serves keeps no kernel name.
TEST(SerialPortListing, EachPortWithItsNameDeviceBridgeAndAccess) {
    StandInSysfs sys;
    const StandInPortDir ports;
    const auto driven = [&](const std::string& tty, const char* driver) {
        fs::create_directories(sys.root / "bus" / "usb-serial" / "drivers" / driver);
        const fs::path device = fs::canonical(sys.root / "class" / "tty" / tty / "device");
        fs::create_symlink(sys.root / "bus" / "usb-serial" / "drivers" / driver, device / "driver");
    };
    sys.addTty("ttyUSB10", Usb1 / "1-1/1-1.4/1-1.4:1.0/ttyUSB10", "../..");
    sys.describe(Usb1 / "1-1/1-1.4",
                 {{"idVendor", "10C4"}, {"idProduct", "EA60"}, {"serial", "0001"}});
    driven("ttyUSB10", "cp210x");
    sys.addTty("ttyUSB2", Usb1 / "1-2/1-2:1.0/ttyUSB2", "../..");
    sys.describe(Usb1 / "1-2", {{"idVendor", "0403"}, {"idProduct", "6015"}});
    driven("ttyUSB2", "ftdi_sio");
    sys.addTty("ttyS0", "platform/serial8250.0", "../..");
    sys.addTty("ttyS1", "platform/serial8250.1", "../..");
    writeFile(sys.root / "class" / "tty" / "ttyS1" / "type", "0\n");
    driven("ttyS1", "serial8250");

    writeFile(sys.dir / "node43", "");
    fs::create_symlink(sys.dir / "node43", ports / "COM43");
    fs::create_symlink(sys.dir / "gone", ports / "COM35");
    const std::string missing = std::strerror(ENOENT);

    const std::vector<serialports::PortInfo> listed = serialports::listPorts();
    ASSERT_EQ(listed.size(), 3u);
    const struct {
        const char* kernelName;
        const char* comName;
        std::string devicePath;
        UsbBridge bridge;
        bool accessible;
        std::string problem;
    } expected[] = {
        {"", "COM1", "/dev/ttyS0", {}, access("/dev/ttyS0", R_OK | W_OK) == 0, ""},
        {"\\Device\\VCP2",
         "COM35",
         (ports / "COM35").string(),
         {"0403", "6015", "", "1-2"},
         false,
         missing},
        {"\\Device\\Silabser10",
         "COM43",
         (ports / "COM43").string(),
         {"10c4", "ea60", "0001", "1-1.4"},
         true,
         ""},
    };
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const serialports::PortInfo& port = listed[i];
        SCOPED_TRACE(port.comName);
        EXPECT_EQ(port.kernelName, expected[i].kernelName);
        EXPECT_EQ(port.comName, expected[i].comName);
        EXPECT_EQ(port.devicePath, expected[i].devicePath);
        EXPECT_EQ(port.bridge, expected[i].bridge);
        EXPECT_EQ(port.accessible, expected[i].accessible);
        if (i > 0) {
            EXPECT_EQ(port.accessProblem, expected[i].problem);
        }
        EXPECT_TRUE(port.holders.empty());
    }
}

// Who holds a port is searched for only when asked, in the same listing, and a port found by its
// name alone (a terminal the listing may not show) gets the same answers.
TEST(SerialPortListing, HoldersOnlyWhenAsked) {
    StandInSysfs sys;
    const StandInPortDir ports;
    // Kept from the holder, which would otherwise hold the master too and count as the device.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(fcntl(master, F_SETFD, FD_CLOEXEC), 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    fs::create_symlink(terminal, ports / "COM33");
    sys.addTty("ttyUSB0", Usb1 / "1-1/1-1:1.0/ttyUSB0", "../..");

    EXPECT_TRUE(serialports::holdersOf(terminal).empty()) << "this process holds only the master";
    {
        PortHolder holder(terminal, PortHolder::Kind::Silent);
        ASSERT_TRUE(holder.holding());
        const serialports::Holder held{holder.pid(), holder.command()};

        ASSERT_EQ(serialports::listPorts().size(), 1u);
        EXPECT_TRUE(serialports::listPorts().front().holders.empty());
        const std::vector<serialports::PortInfo> found =
            serialports::listPorts(serialports::Holders::Find);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front().holders, std::vector<serialports::Holder>{held});
        EXPECT_EQ(serialports::holdersOf((ports / "COM33").string()),
                  std::vector<serialports::Holder>{held});

        const serialports::PortAccess access = serialports::accessOf("COM33");
        EXPECT_TRUE(access.granted());
        EXPECT_EQ(access.devicePath, (ports / "COM33").string());
    }
    EXPECT_TRUE(serialports::holdersOf(terminal).empty());
    close(master);
}

// A name the port-name rule refuses, or one whose device is gone, is no device; rights that keep
// the user out are a denial that names the node's group.
TEST(SerialPortListing, AccessOfANamedPort) {
    const StandInPortDir dir;
    writeFile(dir / "node", "");
    chmod((dir / "node").c_str(), 0600);
    fs::create_symlink(dir / "node", dir / "COM40");
    fs::create_symlink(dir / "gone", dir / "COM41");
    EXPECT_EQ(serialports::accessOf("com40").kind, serialports::PortAccess::Kind::NoDevice);
    EXPECT_EQ(serialports::accessOf("com40").devicePath, "");
    EXPECT_EQ(serialports::accessOf("COM41").kind, serialports::PortAccess::Kind::NoDevice);
    EXPECT_EQ(serialports::accessOf("COM41").problem, std::strerror(ENOENT));
    EXPECT_TRUE(serialports::accessOf("COM40").granted());
    ASSERT_EQ(geteuid(), 0u) << "another user's view needs a test run as root";
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        const serialports::PortAccess denied = serialports::accessOf("COM40");
        _exit(denied.kind == serialports::PortAccess::Kind::Denied &&
                      denied.problem == "permission denied" && denied.group == "root"
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
