#pragma once

#include <ostream>

#include "SerialPorts.h"

// How the test framework prints a port and its bridge (found by argument-dependent lookup).
namespace serialports {

inline void PrintTo(const UsbBridge& bridge, std::ostream* out) {
    *out << "{" << bridge.vendorId << ":" << bridge.productId << " serial \"" << bridge.serial
         << "\" at \"" << bridge.location << "\"}";
}

inline void PrintTo(const SerialPort& port, std::ostream* out) {
    *out << port.comName << " ";
    PrintTo(port.bridge, out);
}

}  // namespace serialports
