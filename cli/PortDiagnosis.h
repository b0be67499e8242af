#pragma once

#include <string>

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
