#pragma once

#include <string>
#include <string_view>

#include "PortNames.h"

// Where COM ports live on POSIX systems. One rule for the serial component, the serial device
// map and the simulated device.
namespace portnames {

// Directory that kits and tests use to publish ports as "COMn" symlinks
// (environment variable NORVCOMM_PORT_DIR); empty when unset.
std::string portDirectory();

// Path of the "COMn" link in the port directory; empty when there is no port directory.
std::string linkPath(int number);

// Device path of COM port `number` (1..256). A "COMn" link in the port directory wins;
// otherwise COM1..32 are /dev/ttyS0..31, COM33..64 /dev/ttyUSB0..31, COM65..96
// /dev/ttyACM0..31. Empty when the number has no device on this platform.
std::string devicePath(int number);

// The COM name ("COM7") that a kernel tty name ("ttyUSB2") has under the fixed ranges; empty
// when it has none.
std::string comNameOfTty(std::string_view ttyName);

}  // namespace portnames
