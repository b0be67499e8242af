#include "UsbBridgeNames.h"

#include <algorithm>
#include <cctype>

namespace usbbridges {
namespace {

constexpr BridgeDriver SiliconLabs{"cp210x", "Silabser"};
constexpr BridgeDriver Ftdi{"ftdi_sio", "VCP"};
constexpr BridgeDriver Prolific{"pl2303", "ProlificSerial"};

struct KnownIds {
    std::string_view vendorId;
    std::string_view productId;
    const BridgeDriver* driver;
};

// The vendors' own ids of their common bridges; boards that carry a bridge under ids of their
// own are left to the kit maker.
constexpr KnownIds Known[] = {
    {"10c4", "ea60", &SiliconLabs},  // CP2102, CP2102N, CP2104, CP2109
    {"10c4", "ea70", &SiliconLabs},  // CP2105
    {"10c4", "ea71", &SiliconLabs},  // CP2108
    {"0403", "6001", &Ftdi},         // FT232R, FT232BM
    {"0403", "6010", &Ftdi},         // FT2232
    {"0403", "6011", &Ftdi},         // FT4232
    {"0403", "6014", &Ftdi},         // FT232H
    {"0403", "6015", &Ftdi},         // FT-X series
    {"067b", "2303", &Prolific},     // PL2303 HX, HXD, TA and older
    {"067b", "23a3", &Prolific},     // PL2303GC
    {"067b", "23b3", &Prolific},     // PL2303GB
    {"067b", "23c3", &Prolific},     // PL2303GT
    {"067b", "23d3", &Prolific},     // PL2303GL
    {"067b", "23e3", &Prolific},     // PL2303GE
    {"067b", "23f3", &Prolific},     // PL2303GS
};

bool sameHex(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::optional<BridgeDriver> knownBridge(std::string_view vendorId, std::string_view productId) {
    for (const KnownIds& ids : Known) {
        if (sameHex(ids.vendorId, vendorId) && sameHex(ids.productId, productId)) {
            return *ids.driver;
        }
    }
    return std::nullopt;
}

}  // namespace usbbridges
