#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "SerialDeviceMap.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using platform::SerialDeviceEntry;

namespace {

// A stand-in for /sys/class/tty and for the device nodes behind it. Device nodes are plain
// files published as COMn links in the port directory, the way the simulated device publishes
// its terminal.
class StandInSysfs {
public:
    StandInSysfs() {
        fs::create_directories(ttyClass);
        fs::create_directories(devices);
        fs::create_directories(ports);
        setenv("NORVCOMM_SYSFS_ROOT", (dir / "sys").c_str(), 1);
        setenv("NORVCOMM_PORT_DIR", ports.c_str(), 1);
    }

    // A tty bound to `driver`, with a "type" file when given.
    void addTty(const std::string& name, const std::string& driver,
                std::optional<int> type = std::nullopt) {
        const fs::path tty = ttyClass / name;
        fs::create_directories(tty / "device");
        fs::create_symlink("../../../../bus/usb-serial/drivers/" + driver,
                           tty / "device" / "driver");
        if (type) {
            writeFile(tty / "type", std::to_string(*type) + "\n");
        }
    }

    // The device node of COM port `number`, with the given access rights.
    void publish(int number, mode_t mode = 0600) {
        const fs::path node = devices / ("node" + std::to_string(number));
        writeFile(node, "");
        chmod(node.c_str(), mode);
        fs::create_symlink(node, ports / ("COM" + std::to_string(number)));
    }

    // A COM link whose device is gone.
    void publishDangling(int number) {
        fs::create_symlink(devices / "gone", ports / ("COM" + std::to_string(number)));
    }

    TempDir dir;
    fs::path ttyClass = dir / "sys" / "class" / "tty";
    fs::path devices = dir / "dev";
    fs::path ports = dir / "ports";
};

using Entries = std::vector<SerialDeviceEntry>;

TEST(SerialDeviceMap, OneBridge) {
    StandInSysfs sys;
    sys.addTty("ttyUSB0", "cp210x");
    sys.publish(33);
    const Entries entries = platform::listSerialDevices();
    EXPECT_EQ(entries, (Entries{{"\\Device\\Silabser0", "COM33"}}));
    EXPECT_EQ(platform::findDevicePort(entries, "SILABSER"), "COM33");
}

TEST(SerialDeviceMap, TwoBridgesAreListedInTtyOrderAndTheFirstOneIsTaken) {
    StandInSysfs sys;
    for (const char* tty : {"ttyUSB10", "ttyUSB2", "ttyUSB0"}) {
        sys.addTty(tty, "cp210x");
    }
    for (int com : {33, 35, 43}) {
        sys.publish(com);
    }
    const Entries entries = platform::listSerialDevices();
    EXPECT_EQ(entries, (Entries{{"\\Device\\Silabser0", "COM33"},
                                {"\\Device\\Silabser2", "COM35"},
                                {"\\Device\\Silabser10", "COM43"}}));
    EXPECT_EQ(platform::findDevicePort(entries, "SILABSER"), "COM33");
}

TEST(SerialDeviceMap, OtherDriversGetTheirWindowsNamesAndNoBridgeIsFound) {
    StandInSysfs sys;
    sys.addTty("ttyUSB1", "ftdi_sio");
    sys.addTty("ttyUSB4", "pl2303");
    sys.addTty("ttyACM0", "cdc_acm");
    sys.addTty("ttyS0", "serial8250", 4);
    sys.addTty("ttyS3", "port", 4);
    for (int com : {34, 37, 65, 1, 4}) {
        sys.publish(com);
    }
    const Entries entries = platform::listSerialDevices();
    EXPECT_EQ(entries, (Entries{{"\\Device\\USBSER0", "COM65"},
                                {"\\Device\\serial82500", "COM1"},
                                {"\\Device\\port3", "COM4"},
                                {"\\Device\\VCP1", "COM34"},
                                {"\\Device\\ProlificSerial4", "COM37"}}));
    EXPECT_EQ(platform::findDevicePort(entries, "SILABSER"), "");
    EXPECT_EQ(platform::findDevicePort(entries, "VCP"), "COM34");
}

TEST(SerialDeviceMap, LeavesOutWhatNoPortStandsBehind) {
    StandInSysfs sys;
    sys.addTty("ttyS0", "serial8250", 0);   // no UART
    sys.addTty("ttyS1", "port", 0);         // the same on newer kernels
    sys.addTty("ttyS40", "serial8250", 4);  // beyond the COM names of its range
    sys.addTty("ttyUSB1", "cp210x");        // its device node is gone
    sys.addTty("ttyprintk", "printk");
    fs::create_directories(sys.ttyClass / "ttyUSB2" / "device");  // no driver bound
    fs::create_directories(sys.ttyClass / "tty0");
    sys.publish(1);
    sys.publish(2);
    sys.publish(35);
    sys.publishDangling(34);
    EXPECT_EQ(platform::listSerialDevices(), Entries{});
}

TEST(SerialDeviceMap, NoTtysOrNoSysfsAtAll) {
    StandInSysfs sys;
    EXPECT_EQ(platform::listSerialDevices(), Entries{});
    setenv("NORVCOMM_SYSFS_ROOT", (sys.dir / "nowhere").c_str(), 1);
    EXPECT_EQ(platform::listSerialDevices(), Entries{});
}

// Runs the listing as an unprivileged user in a child process and returns how many ports it saw.
int portsSeenByNobody() {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        _exit(static_cast<int>(platform::listSerialDevices().size()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SerialDeviceMap, APortCountsOnlyWhenThisUserMayReadAndWriteIt) {
    StandInSysfs sys;
    sys.addTty("ttyUSB0", "cp210x");
    sys.addTty("ttyUSB1", "cp210x");
    sys.publish(33, 0600);  // root's alone
    sys.publish(34, 0644);  // others may only read
    ASSERT_EQ(geteuid(), 0u) << "the other user's view needs a test run as root";
    EXPECT_EQ(platform::listSerialDevices().size(), 2u);
    EXPECT_EQ(portsSeenByNobody(), 0);

    chmod((sys.devices / "node34").c_str(), 0666);
    EXPECT_EQ(portsSeenByNobody(), 1);
}

TEST(DevicePattern, FirstUpperCasedNameThatHoldsThePatternAsWritten) {
    const Entries entries = {{"\\Device\\Serial0", "COM1"},
                             {"\\Device\\Silabser0", "COM3"},
                             {"\\Device\\silabser1", "COM4"}};
    const struct {
        const char* pattern;
        const char* port;
    } cases[] = {
        {"SILABSER", "COM3"},     // first match in order
        {"SILABSER1", "COM4"},    // the name is converted, the pattern is not
        {"silabser", ""},         // so a pattern in small letters never matches
        {"Silabser", ""},         //
        {"", ""},                 // an empty pattern finds nothing
        {"SER", "COM1"},          // anywhere in the name
        {"\\DEVICE\\S", "COM1"},  //
        {"VCP", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::findDevicePort(entries, c.pattern), c.port) << c.pattern;
    }
    EXPECT_EQ(platform::findDevicePort({}, "SILABSER"), "");
    // A matching entry without a COM name gives none, as the registry value's data would.
    EXPECT_EQ(platform::findDevicePort(
                  {{"\\Device\\Silabser0", ""}, {"\\Device\\Silabser1", "COM4"}}, "SILABSER"),
              "");
}

}  // namespace
