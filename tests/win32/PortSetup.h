#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "PortNames.h"
#include "SerialDevice.h"

// Opens the device by a port name in either form the component keeps ("COM3", "\\.\COM12"),
// parsed by the port-name rule as the component parses it.
inline bool openByName(SerialDevice& port, const std::string& name) {
    return port.open(portnames::comNumberOfDeviceName(name));
}

// The open sequence of the serial component, step for step: open, line settings, queue sizes,
// saved and working time-outs (a one-byte read returns with the byte or after 100 ms), and the
// transmit-empty event. Stops at the first step that fails and names it; empty when all went.
std::string openLikeComponent(SerialDevice& port, const std::string& name,
                              const SerialDevice::LineSettings& line);

// Reads one byte, retrying empty reads until `wait` has passed; false when none came.
bool readByteWithin(SerialDevice& port, std::uint8_t& byte, std::chrono::milliseconds wait);
