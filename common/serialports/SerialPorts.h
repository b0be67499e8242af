#pragma once

#include <string>
#include <string_view>
#include <vector>

// The system's serial ports and the USB bridge behind each: what a port is, learnt without
// opening it. One file per platform.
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

struct SerialPort {
    std::string comName;  // "COM7"
    UsbBridge bridge;

    bool operator==(const SerialPort&) const = default;
};

// The serial ports present now with a COM name the serial component accepts, by COM number.
//
// Linux: the ttys under <root>/class/tty (<root> being NORVCOMM_SYSFS_ROOT or /sys) that have a
// device and a COM name by the port-name rule, also a ttyS without a UART behind it (the
// serial device map leaves those out); the bridge is the first device above the tty's own (at
// most four levels up) with a USB vendor id.
//
// Windows: the devices of the Ports class and those with the COM port interface, by their
// "PortName"; the bridge is the port's own device when it is a USB one (a driver that serves the
// USB device itself), else its parent (a driver with a bus of its own); for one function of a
// composite device ("MI_nn"), the device above it. A serial number that Windows made up (it
// holds '&') is none.
std::vector<SerialPort> listSerialPorts();

// The bridge behind `comName` ("COM7"); every field empty when no such port is present or it
// has no USB bridge.
UsbBridge usbBridgeOf(std::string_view comName);

}  // namespace serialports
