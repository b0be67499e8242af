/*
 * Reads the number out of a COM port name; 0 can stand for failure throughout because no valid
 * port has it.
 */
#include "PortNames.h"

namespace portnames {
namespace {

constexpr std::string_view devicePrefix = "\\\\.\\";

int parseDecimal(std::string_view digits) {
    // Three digits are enough for 256 and keep the sum far from overflow.
    if (digits.empty() || digits.size() > 3) {
        return 0;
    }
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

int comNumber(std::string_view name) {
    if (name.size() < 4 || name.size() > 6 || name.substr(0, 3) != "COM") {
        return 0;
    }
    const int n = parseDecimal(name.substr(3));
    return (n >= 1 && n <= 256) ? n : 0;
}

int comNumberOfDeviceName(std::string_view name) {
    // A name shorter than the prefix just compares unequal.
    if (name.substr(0, devicePrefix.size()) == devicePrefix) {
        name.remove_prefix(devicePrefix.size());
    }
    return comNumber(name);
}

}  // namespace portnames
