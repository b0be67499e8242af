#pragma once

#include <optional>
#include <string_view>

// Well-known USB serial bridges by their ids, and the device name their Windows driver gives
// them: what a page script's USBMODEMNAME has to find. Plain C++, so that the wizard's device map
// can take it as well as tindra-cli.
namespace usbbridges {

struct BridgeDriver {
    // The Linux driver that serves the bridge ("cp210x").
    std::string_view linuxDriver;
    // The name between "\Device\" and the port's number in the names Windows gives the bridge's
    // ports ("Silabser" for \Device\Silabser0); the wizard's device map on Linux gives the same.
    std::string_view deviceName;
};

// The driver of the bridge with these ids (four hex digits each, any letter case); none for a
// bridge the table does not know. A CDC-ACM device may bear any ids, so none is guessed as one.
std::optional<BridgeDriver> knownBridge(std::string_view vendorId, std::string_view productId);

}  // namespace usbbridges
