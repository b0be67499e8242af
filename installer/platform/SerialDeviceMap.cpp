#include "SerialDeviceMap.h"

#include <utility>

#include "SerialPorts.h"

namespace platform {

std::vector<SerialDeviceEntry> listSerialDevices() {
    std::vector<SerialDeviceEntry> entries;
    for (serialports::PortInfo& port : serialports::listPorts()) {
        // A port no driver serves has no name for a page script to find; one whose device this
        // user may not use is of no use to the wizard.
        if (!port.kernelName.empty() && port.accessible) {
            entries.push_back({std::move(port.kernelName), std::move(port.comName)});
        }
    }
    return entries;
}

std::string findDevicePort(const std::vector<SerialDeviceEntry>& entries,
                           std::string_view pattern) {
    if (pattern.empty()) {
        return {};
    }
    for (const SerialDeviceEntry& entry : entries) {
        std::string name = entry.kernelName;
        for (char& c : name) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        if (name.find(pattern) != std::string::npos) {
            return entry.comName;
        }
    }
    return {};
}

}  // namespace platform
