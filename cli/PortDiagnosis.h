#pragma once

#include <string>
#include <vector>

// Why a named port cannot be used, found without opening it: opening a serial port toggles its
// modem lines, which resets some boards.
struct PortProblem {
    enum class Kind { None, NoSuchPort, PermissionDenied, Held };

    Kind kind = Kind::None;
    std::string devicePath;
    // One line for the user, with the fix where there is one; empty for Kind::None.
    std::string message;
};

// `comName` is a name the serial component accepts ("COM7").
PortProblem diagnosePort(const std::string& comName);

// diagnosePort() for every name, in their order, with one search for the holders of them all:
// a run of many ports would otherwise search every process once for each port.
std::vector<PortProblem> diagnosePorts(const std::vector<std::string>& comNames);

// Why the serial component could not open `comName`, from the system's answer (`systemError`:
// errno, or GetLastError on Windows): one line for the user. A port another program holds is
// named as such, with the holder where the system shows it.
std::string openFailure(const std::string& comName, int systemError);

// What became of a port whose read or write failed during an update (unplugged, or a device
// that stopped taking bytes), with the system's error: one line for the user.
std::string portFailure(const std::string& comName, int systemError);
