/*
 * Looks up one port's USB bridge in a listing made anew at each call.
 */
#include "SerialPorts.h"

#include <utility>

namespace serialports {

UsbBridge usbBridgeOf(std::string_view comName) {
    for (SerialPort& port : listSerialPorts()) {
        if (port.comName == comName) {
            // The list is a temporary of this call, so the bridge can be moved out.
            return std::move(port.bridge);
        }
    }
    return {};
}

}  // namespace serialports
