#pragma once

#include <string_view>

// COM port names as the serial component accepts them. Free of any platform call, so the
// same rule holds on every system; where a name lives on POSIX is in PortNames_posix.h.
namespace portnames {

// Number of a plain COM name as the serial component accepts it: "COM1".."COM256", exact
// upper case, 4 to 6 characters, decimal digits only. 0 for anything else.
int comNumber(std::string_view name);

// Like comNumber, but also accepts the "\\.\" device prefix that names from COM10 on carry.
int comNumberOfDeviceName(std::string_view name);

}  // namespace portnames
