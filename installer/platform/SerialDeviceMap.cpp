#include "SerialDeviceMap.h"

namespace platform {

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
