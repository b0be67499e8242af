#pragma once

#include <string>
#include <string_view>
#include <vector>

// The system's serial ports: what each is, the USB bridge behind it, whether this user may open
// it and who holds it, all learnt without opening it (an open toggles the modem lines, which
// resets some boards). One file per platform. A station polls the listing several times a second
// to see devices come and go, so it spawns nothing and reads sysfs or the registry once a call;
// the search for holders, which scans every process, runs only when asked for.
namespace serialports {

// The USB device that serves a serial port; empty fields where the system names none (a port
// without USB, a bridge without a serial number of its own).
struct UsbBridge {
    std::string vendorId;   // four lower-case hex digits
    std::string productId;  // four lower-case hex digits
    std::string serial;
    // The socket the bridge is plugged into, the same for whatever device sits in it and across
    // restarts. Linux: the kernel's bus and port chain ("1-1.4"). Windows: the host controller's
    // location path up to its root hub, then the port chain below it
    // ("PCIROOT(0)#PCI(1400)#USBROOT(0)-2.4").
    std::string location;

    bool operator==(const UsbBridge&) const = default;
};

// A process that has a port open.
struct Holder {
    long pid = 0;
    std::string command;  // the process's name, as the system shows it

    bool operator==(const Holder&) const = default;
};

// Whether this user may open a port, decided by its access rights alone.
struct PortAccess {
    enum class Kind { Granted, NoDevice, Denied };

    Kind kind = Kind::NoDevice;
    // Where the port's device lives: the node the COM name stands for on POSIX, the DOS device's
    // target ("\Device\Serial0") on Windows. Empty when the name stands for none.
    std::string devicePath;
    // Why not, in a few words ("permission denied"); empty when granted.
    std::string problem;
    // POSIX: the group of the device node when its rights keep this user out; empty when the
    // node could not even be reached.
    std::string group;

    bool granted() const { return kind == Kind::Granted; }
};

struct PortInfo {
    // The kernel's name for the port's device in the Windows form ("\Device\Silabser0"): the
    // name a page script's USBMODEMNAME looks for. Empty where no driver serves the port.
    std::string kernelName;
    std::string comName;     // "COM7"
    std::string devicePath;  // "/dev/ttyUSB0", or the COMn link of the port directory; "\\.\COM7"
    UsbBridge bridge;
    bool accessible = false;
    std::string accessProblem;  // why not, when not accessible
    // Only when asked for, and only where the system tells: always empty on Windows.
    std::vector<Holder> holders;
};

enum class Holders { Skip, Find };

// The serial ports present now, in the system's own order.
//
// Linux, from one pass over <root>/class/tty, <root> being NORVCOMM_SYSFS_ROOT or /sys: the ttys
// that have a device and a COM name by the port-name rule, leaving out serial ports whose "type"
// reads 0 (no UART behind them). The kernel name is "\Device\" + the name the Windows driver uses
// (cp210x: Silabser, ftdi_sio: VCP, pl2303: ProlificSerial, cdc_acm: USBSER, any other: the
// driver's own name, the last part of device/driver's link) + the tty's number. The bridge is the
// first device above the tty's own (at most four levels up) with a USB vendor id. The device is
// the COM name's device path, accessible when this user may both read and write it. Listed in
// the order of the tty names, numbers compared as numbers (ttyS0, ttyS1, ..., ttyUSB2, ttyUSB10).
//
// Windows: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (kernel name, COM name) in the order
// the registry lists them, each with the bridge listSerialPorts() finds for its COM name; the
// device is "\\.\COMn" and accessible, as the map lists only ports whose driver runs and who may
// open one only an open would tell.
std::vector<PortInfo> listPorts(Holders holders = Holders::Skip);

// Whether this user may open `comName` ("COM7"), found as listPorts() finds it, for a port the
// listing may not show (a terminal published in the port directory). Windows: a name without a
// DOS device is no device; any other is granted, as an open alone would tell.
PortAccess accessOf(std::string_view comName);

// Processes other than this one that have the device at `devicePath` open, in the order of their
// ids. Linux: those holding a lock on its node (/proc/locks names them, whichever user they run
// as) and those with a descriptor of it open; a process that holds the master of a
// pseudo-terminal is that terminal's device, not a competitor, unless it locked the terminal
// too. The system hides the descriptors of other users' processes from an ordinary user: those
// are found only by their lock. Processes of this very program are found by their lock alone:
// it locks every port it opens, and leaving their descriptors unread keeps the search from
// growing with the number of them a station runs. Windows: none; the system does not say.
std::vector<Holder> holdersOf(const std::string& devicePath);

// holdersOf() for several devices, in their order, from one search: the search, not the number
// of devices, is what costs (on Linux a walk over every process's descriptors).
std::vector<std::vector<Holder>> holdersOfEach(const std::vector<std::string>& devicePaths);

// A COM name with the USB bridge behind it.
struct SerialPort {
    std::string comName;  // "COM7"
    UsbBridge bridge;

    bool operator==(const SerialPort&) const = default;
};

// The ports by COM number with their bridges. Linux: those of listPorts(). Windows: the devices of
// the Ports class and those with the COM port interface, by their "PortName"; the bridge is the
// port's own device when it is a USB one (a driver that serves the USB device itself), else its
// parent (a driver with a bus of its own); for one function of a composite device ("MI_nn"), the
// device above it. A serial number that Windows made up (it holds '&') is none.
std::vector<SerialPort> listSerialPorts();

// The bridge behind `comName` ("COM7"); every field empty when no such port is present or it
// has no USB bridge.
UsbBridge usbBridgeOf(std::string_view comName);

}  // namespace serialports
