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

// The serial ports that are present now, in the system's own order.
//
// Windows: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (opened for reading only) in the
// order the registry lists them; no key, no ports.
//
// Elsewhere: the ttys under <root>/class/tty, <root> being NORVCOMM_SYSFS_ROOT or /sys, whose
// device/driver is a symbolic link; the last part of its target names the driver. Each gets a
// kernel name of the Windows form, "\Device\" + the name the Windows driver uses (cp210x:
// Silabser, ftdi_sio: VCP, pl2303: ProlificSerial, cdc_acm: USBSER, any other: the driver's own
// name) + the tty's number, and its COM name by the port-name rule (ttyUSB0: COM33). Left out
// are ttys without a COM name, ports whose "type" reads 0 (a serial port with no UART behind
// it), and ports whose device (the COM name's device path) this user may not both read and
// write, as a port whose driver does not serve this user is of no use to it. Listed in the
// order of the tty names, numbers compared as numbers (ttyS0, ttyS1, ..., ttyUSB2, ttyUSB10).
std::vector<SerialDeviceEntry> listSerialDevices();

// A serial port with where its device lives and whether this user may use it.
struct SerialPortInfo {
    SerialDeviceEntry entry;
    std::string devicePath;
    // Decided by the access rights, never by opening the port (which would toggle its modem
    // lines and reset some boards).
    bool accessible = false;
    // Why not, when not accessible.
    std::string accessProblem;
};

// Every port listSerialDevices() would consider, also those this user may not read and write, in
// the same order. Windows: the same entries, each device "\\.\COMn", all accessible (the map
// lists only ports whose driver runs).
std::vector<SerialPortInfo> listAllSerialPorts();

// COM name of the first entry whose kernel name, in capitals, contains `pattern` as written
// (the pattern itself is not converted, so a pattern in small letters never matches); empty
// when none does or the pattern is empty.
std::string findDevicePort(const std::vector<SerialDeviceEntry>& entries, std::string_view pattern);

}  // namespace platform
