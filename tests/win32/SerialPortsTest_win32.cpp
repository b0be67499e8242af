// The serial ports and their USB bridges as SetupAPI and the configuration manager describe them.
// Wine has no USB devices behind its ports, so a tree of devices as Windows shows it is scripted
// through the seam (serialports::win32::systemCalls()); what Wine itself answers is checked as
// well.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Peer.h"
#include "SerialPortPrinters.h"
#include "SerialPorts.h"
#include "SerialPorts_win32.h"

namespace {

using serialports::SerialPort;
using serialports::UsbBridge;
using serialports::win32::SystemCalls;

// One device node: its instance id, its parent (0: none), the COM name in its device key
// (empty: not a port) and its location paths.
struct Node {
    DEVINST node;
    DEVINST parent;
    std::wstring id;
    std::wstring portName;
    std::vector<std::wstring> locationPaths;
};

const std::wstring ControllerPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)";

// A machine with one bridge of each kind the system shows.
const std::vector<Node> Machine = {
    // CP210x: its driver serves the USB device itself, so the port is the USB device. The
    // firmware's ACPI path comes first and names no USB port.
    {10,
     1,
     L"USB\\VID_10C4&PID_EA60\\0001",
     L"COM3",
     {L"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS04)",
      ControllerPath + L"#USB(2)#USB(4)"}},
    // FTDI: its own bus driver makes the port a child of the USB device.
    {20, 1, L"USB\\VID_0403&PID_6001\\A50285BI", L"", {ControllerPath + L"#USB(3)"}},
    {21, 20, L"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", L"COM4", {}},
    // A composite device: the port is its first function; the device above carries the serial.
    {30, 1, L"USB\\VID_2E8A&PID_000A\\E66138935F2F4A2B", L"", {ControllerPath + L"#USB(1)#USB(3)"}},
    {31,
     30,
     L"USB\\VID_2E8A&PID_000A&MI_00\\7&1D0A4C7&0&0000",
     L"COM5",
     {ControllerPath + L"#USB(1)#USB(3)#USBMI(0)"}},
    // A bridge without a serial number of its own: Windows makes one up from its place.
    {40, 1, L"USB\\VID_1A86&PID_7523\\5&2F3B5C1&0&5", L"COM6", {ControllerPath + L"#USB(5)"}},
    // The board's own serial port: no USB anywhere above it.
    {50, 51, L"ACPI\\PNP0501\\1", L"COM1", {L"ACPI(_SB_)#ACPI(PCI0)#ACPI(LPCB)#ACPI(UAR1)"}},
    {51, 0, L"ACPI\\PNP0A08\\0", L"", {}},
    // A Bluetooth serial port: the radio above it is a USB device, but no bridge of the port.
    {60,
     61,
     L"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&2A4F&0&000000000000_"
     L"00000007",
     L"COM7",
     {}},
    {61, 62, L"BTH\\MS_BTHBRB\\6&1F2E3D&0&1", L"", {}},
    {62, 1, L"USB\\VID_8087&PID_0029\\5&3C4B&0&10", L"", {ControllerPath + L"#USB(10)"}},
    // A printer port of the Ports class.
    {70, 51, L"ACPI\\PNP0400\\0", L"LPT1", {}},
    {1, 0, L"USB\\ROOT_HUB30\\4&1A2B&0&0", L"", {ControllerPath}},
};

const std::vector<SerialPort> MachinePorts = {
    {"COM1", {}},
    {"COM3", {"10c4", "ea60", "0001", "PCIROOT(0)#PCI(1400)#USBROOT(0)-2.4"}},
    {"COM4", {"0403", "6001", "A50285BI", "PCIROOT(0)#PCI(1400)#USBROOT(0)-3"}},
    {"COM5", {"2e8a", "000a", "E66138935F2F4A2B", "PCIROOT(0)#PCI(1400)#USBROOT(0)-1.3"}},
    {"COM6", {"1a86", "7523", "", "PCIROOT(0)#PCI(1400)#USBROOT(0)-5"}},
    {"COM7", {}},
};

// The scripted system: both device lists (the Ports class and the COM port interface) hold
// every port node; keys and lists are counted, so that a test sees each one given back.
struct ScriptedSystem {
    std::vector<Node> nodes;
    int listsOpen = 0;
    int keysOpen = 0;
};
ScriptedSystem scripted;

const Node* nodeOf(DEVINST node) {
    for (const Node& candidate : scripted.nodes) {
        if (candidate.node == node) {
            return &candidate;
        }
    }
    return nullptr;
}

std::vector<const Node*> portNodes() {
    std::vector<const Node*> ports;
    for (const Node& node : scripted.nodes) {
        if (!node.portName.empty()) {
            ports.push_back(&node);
        }
    }
    return ports;
}

// A key handle that is no registry key: the node's number in it.
constexpr std::uintptr_t KeyBase = 0x5000;

HDEVINFO WINAPI classDevs(const GUID*, PCWSTR, HWND, DWORD) {
    ++scripted.listsOpen;
    return reinterpret_cast<HDEVINFO>(&scripted);
}

BOOL WINAPI enumDeviceInfo(HDEVINFO, DWORD index, PSP_DEVINFO_DATA device) {
    const std::vector<const Node*> ports = portNodes();
    if (index >= ports.size() || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    device->DevInst = ports[index]->node;
    return TRUE;
}

BOOL WINAPI destroyList(HDEVINFO) {
    --scripted.listsOpen;
    return TRUE;
}

HKEY WINAPI openDeviceKey(HDEVINFO, PSP_DEVINFO_DATA device, DWORD, DWORD, DWORD, REGSAM) {
    ++scripted.keysOpen;
    return reinterpret_cast<HKEY>(KeyBase + device->DevInst);
}

LONG WINAPI closeKey(HKEY) {
    --scripted.keysOpen;
    return ERROR_SUCCESS;
}

LONG WINAPI queryValue(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    const Node* node =
        nodeOf(static_cast<DEVINST>(reinterpret_cast<std::uintptr_t>(key) - KeyBase));
    if (node == nullptr || std::wstring(name) != L"PortName") {
        return ERROR_FILE_NOT_FOUND;
    }
    const DWORD needed = static_cast<DWORD>((node->portName.size() + 1) * sizeof(wchar_t));
    *type = REG_SZ;
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, node->portName.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

CONFIGRET WINAPI parentOf(PDEVINST parent, DEVINST node, ULONG) {
    const Node* found = nodeOf(node);
    if (found == nullptr || found->parent == 0) {
        return CR_NO_SUCH_DEVNODE;
    }
    *parent = found->parent;
    return CR_SUCCESS;
}

CONFIGRET WINAPI deviceIdOf(DEVINST node, PWCHAR buffer, ULONG length, ULONG) {
    const Node* found = nodeOf(node);
    if (found == nullptr) {
        return CR_NO_SUCH_DEVNODE;
    }
    if (found->id.size() > length) {
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, found->id.c_str(), found->id.size() * sizeof(wchar_t));
    if (found->id.size() < length) {
        buffer[found->id.size()] = L'\0';
    }
    return CR_SUCCESS;
}

CONFIGRET WINAPI registryProperty(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                  PULONG size, ULONG) {
    const Node* found = nodeOf(node);
    if (found == nullptr || property != CM_DRP_LOCATION_PATHS || found->locationPaths.empty()) {
        return CR_NO_SUCH_VALUE;
    }
    std::wstring list;
    for (const std::wstring& path : found->locationPaths) {
        list += path + L'\0';
    }
    list += L'\0';
    const ULONG needed = static_cast<ULONG>(list.size() * sizeof(wchar_t));
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, list.data(), needed);
    *size = needed;
    *type = REG_MULTI_SZ;
    return CR_SUCCESS;
}

class UsbBridgeThroughTheSeam : public ::testing::Test {
protected:
    void SetUp() override {
        scripted = {Machine, 0, 0};
        SystemCalls& calls = serialports::win32::systemCalls();
        calls.getClassDevs = classDevs;
        calls.enumDeviceInfo = enumDeviceInfo;
        calls.destroyDeviceInfoList = destroyList;
        calls.openDevRegKey = openDeviceKey;
        calls.closeKey = closeKey;
        calls.queryValue = queryValue;
        calls.getParent = parentOf;
        calls.getDeviceId = deviceIdOf;
        calls.getRegistryProperty = registryProperty;
    }
    void TearDown() override {
        serialports::win32::systemCalls() = SystemCalls{};
        EXPECT_EQ(scripted.listsOpen, 0) << "a device list was not destroyed";
        EXPECT_EQ(scripted.keysOpen, 0) << "a device key was not closed";
    }
};

// Each kind of port once, in COM order, though both device lists name every port; the printer
// port is no COM port.
TEST_F(UsbBridgeThroughTheSeam, EveryPortOnceWithItsBridge) {
    EXPECT_EQ(serialports::listSerialPorts(), MachinePorts);
}

TEST_F(UsbBridgeThroughTheSeam, ABridgeIsFoundByItsComName) {
    for (const SerialPort& port : MachinePorts) {
        SCOPED_TRACE(port.comName);
        EXPECT_EQ(serialports::usbBridgeOf(port.comName), port.bridge);
    }
    // Not present, or not written as the system writes it.
    for (const char* name : {"COM9", "com3", "\\\\.\\COM3", "LPT1", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(serialports::usbBridgeOf(name), UsbBridge{});
    }
}

// The one listing: the device map's values in the registry's order, each with the bridge behind
// its COM name and its device; a value whose port the device lists do not know keeps no bridge.
// The map's own values are put back afterwards.
TEST_F(UsbBridgeThroughTheSeam, TheListingJoinsTheDeviceMapWithTheBridges) {
    const wchar_t* const mapKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, mapKey, 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    struct Saved {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Saved> saved;
    for (DWORD index = 0;; ++index) {
        wchar_t name[512];
        DWORD nameLength = 512;
        BYTE data[2048];
        DWORD size = sizeof data;
        DWORD type = REG_NONE;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        saved.push_back({std::wstring(name, nameLength), type, {data, data + size}});
    }
    for (const Saved& value : saved) {
        RegDeleteValueW(key, value.name.c_str());
    }
    const auto put = [key](const std::wstring& name, const std::wstring& comName) {
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(comName.c_str()),
                       static_cast<DWORD>((comName.size() + 1) * sizeof(wchar_t)));
    };
    put(L"\\Device\\Silabser0", L"COM3");
    put(L"\\Device\\Serial0", L"COM1");
    put(L"\\Device\\VCP0", L"COM9");

    const std::vector<serialports::PortInfo> ports = serialports::listPorts();
    for (const Saved& value : saved) {
        RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    }
    for (const wchar_t* name : {L"\\Device\\Silabser0", L"\\Device\\Serial0", L"\\Device\\VCP0"}) {
        const bool ours = std::none_of(saved.begin(), saved.end(),
                                       [name](const Saved& value) { return value.name == name; });
        if (ours) {
            RegDeleteValueW(key, name);
        }
    }
    RegCloseKey(key);

    ASSERT_EQ(ports.size(), 3u);
    for (const serialports::PortInfo& port : ports) {
        SCOPED_TRACE(port.comName);
        EXPECT_EQ(port.devicePath, "\\\\.\\" + port.comName);
        EXPECT_TRUE(port.accessible);
        EXPECT_TRUE(port.holders.empty());
        const std::string kernelName = port.comName == "COM3"   ? "\\Device\\Silabser0"
                                       : port.comName == "COM1" ? "\\Device\\Serial0"
                                                                : "\\Device\\VCP0";
        EXPECT_EQ(port.kernelName, kernelName);
        EXPECT_EQ(port.bridge, port.comName == "COM3" ? MachinePorts[1].bridge : UsbBridge{});
    }
}

HDEVINFO WINAPI noDeviceList(const GUID*, PCWSTR, HWND, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}
BOOL WINAPI failedEnumeration(HDEVINFO, DWORD, PSP_DEVINFO_DATA) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
HKEY WINAPI noDeviceKey(HDEVINFO, PSP_DEVINFO_DATA, DWORD, DWORD, DWORD, REGSAM) {
    SetLastError(ERROR_KEY_DOES_NOT_EXIST);
    return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
}
LONG WINAPI unreadableValue(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
    return ERROR_ACCESS_DENIED;
}
// A value that is no string: a number where the name should be.
LONG WINAPI numberValue(HKEY, LPCWSTR, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    *type = REG_DWORD;
    const DWORD three = 3;
    std::memcpy(data, &three, sizeof three);
    *size = sizeof three;
    return ERROR_SUCCESS;
}
CONFIGRET WINAPI noParent(PDEVINST, DEVINST, ULONG) {
    return CR_FAILURE;
}
CONFIGRET WINAPI noDeviceId(DEVINST, PWCHAR, ULONG, ULONG) {
    return CR_FAILURE;
}
CONFIGRET WINAPI noProperty(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG) {
    return CR_FAILURE;
}
// A property that changes between its measure and its reading, and a list of another type.
CONFIGRET WINAPI shrinkingProperty(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                   PULONG size, ULONG flags) {
    if (buffer == nullptr) {
        return registryProperty(node, property, type, buffer, size, flags);
    }
    *size = 2;
    return CR_BUFFER_SMALL;
}
CONFIGRET WINAPI stringProperty(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                PULONG size, ULONG flags) {
    const CONFIGRET result = registryProperty(node, property, type, buffer, size, flags);
    *type = REG_SZ;
    return result;
}

// Whatever call fails, the ports it hides are not listed or keep empty fields, nothing else is
// made up, and every list and key is given back.
TEST_F(UsbBridgeThroughTheSeam, AFailingCallLeavesWhatItHidesEmpty) {
    const UsbBridge cp210x{"10c4", "ea60", "0001", {}};
    const UsbBridge ftdi{"0403", "6001", "A50285BI", {}};
    const UsbBridge composite{"2e8a", "000a", "E66138935F2F4A2B", {}};
    const UsbBridge madeUp{"1a86", "7523", "", {}};
    const std::vector<SerialPort> unlocated = {{"COM1", {}},     {"COM3", cp210x},
                                               {"COM4", ftdi},   {"COM5", composite},
                                               {"COM6", madeUp}, {"COM7", {}}};
    const std::vector<SerialPort> noBridges = {{"COM1", {}}, {"COM3", {}}, {"COM4", {}},
                                               {"COM5", {}}, {"COM6", {}}, {"COM7", {}}};
    const struct {
        const char* call;
        void (*fail)(SystemCalls&);
        std::vector<SerialPort> expected;
    } cases[] = {
        {"SetupDiGetClassDevs", [](SystemCalls& c) { c.getClassDevs = noDeviceList; }, {}},
        {"SetupDiEnumDeviceInfo", [](SystemCalls& c) { c.enumDeviceInfo = failedEnumeration; }, {}},
        {"SetupDiOpenDevRegKey", [](SystemCalls& c) { c.openDevRegKey = noDeviceKey; }, {}},
        {"RegQueryValueEx", [](SystemCalls& c) { c.queryValue = unreadableValue; }, {}},
        {"RegQueryValueEx, a number", [](SystemCalls& c) { c.queryValue = numberValue; }, {}},
        {"CM_Get_Device_ID", [](SystemCalls& c) { c.getDeviceId = noDeviceId; }, noBridges},
        // The ports whose own node is the USB device keep their bridge; the composite device's
        // function keeps its ids, without the serial and socket only the device above has.
        {"CM_Get_Parent",
         [](SystemCalls& c) { c.getParent = noParent; },
         {{"COM1", {}},
          MachinePorts[1],
          {"COM4", {}},
          {"COM5", {"2e8a", "000a", "", ""}},
          MachinePorts[4],
          {"COM7", {}}}},
        {"CM_Get_DevNode_Registry_Property",
         [](SystemCalls& c) { c.getRegistryProperty = noProperty; }, unlocated},
        {"CM_Get_DevNode_Registry_Property, changed since measured",
         [](SystemCalls& c) { c.getRegistryProperty = shrinkingProperty; }, unlocated},
        {"CM_Get_DevNode_Registry_Property, not a list",
         [](SystemCalls& c) { c.getRegistryProperty = stringProperty; }, unlocated},
    };
    for (const auto& failing : cases) {
        SCOPED_TRACE(failing.call);
        SetUp();
        failing.fail(serialports::win32::systemCalls());
        EXPECT_EQ(serialports::listSerialPorts(), failing.expected);
        EXPECT_EQ(scripted.listsOpen, 0);
        EXPECT_EQ(scripted.keysOpen, 0);
    }
}

// Location paths in the forms the system gives: a hub's ports below the root, a path without a
// root hub, one that names no port.
TEST_F(UsbBridgeThroughTheSeam, TheSocketIsTheControllerAndThePortChain) {
    const struct {
        std::vector<std::wstring> paths;
        const char* location;
    } cases[] = {
        {{L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)#USB(1)"},
         "PCIROOT(0)#PCI(1400)#USBROOT(0)-2.4.1"},
        {{L"PCIROOT(0)#PCI(0801)#PCI(0004)#USBROOT(1)#USB(12)"},
         "PCIROOT(0)#PCI(0801)#PCI(0004)#USBROOT(1)-12"},
        {{L"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)"}, ""},
        {{L"PCIROOT(0)#PCI(1400)#USBROOT(0)"}, ""},
        {{L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(x"}, ""},
        {{L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USBMI(0)"}, ""},
        {{L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USBMI(1)"}, "PCIROOT(0)#PCI(1400)#USBROOT(0)-3"},
    };
    for (const auto& location : cases) {
        SCOPED_TRACE(location.location);
        scripted.nodes = {{10, 0, L"USB\\VID_10C4&PID_EA60\\0001", L"COM3", location.paths}};
        EXPECT_EQ(serialports::usbBridgeOf("COM3"),
                  (UsbBridge{"10c4", "ea60", "0001", location.location}));
    }
}

// Instance ids a port's device may have that are no USB bridge of ours, or only half one.
TEST_F(UsbBridgeThroughTheSeam, OnlyAUsbIdWithVendorAndProductCounts) {
    const struct {
        const wchar_t* id;
        UsbBridge bridge;
    } cases[] = {
        {L"USB\\VID_10C4&PID_EA60\\0001", {"10c4", "ea60", "0001", ""}},
        {L"USB\\VID_10c4&PID_ea60&REV_0100\\0001", {"10c4", "ea60", "0001", ""}},
        {L"USB\\VID_10C4\\0001", {}},
        {L"USB\\VID_10C&PID_EA60\\0001", {}},
        {L"USB\\VID_10CG&PID_EA60\\0001", {}},
        {L"USB\\VID_10C4&PID_EA60", {}},
        {L"USB\\ROOT_HUB30\\4&1A2B&0&0", {}},
        {L"USBSTOR\\DISK&VEN_KINGSTON\\0001", {}},
        {L"USB\\VID_10C4&PID_EA60\\S\u00e9rie", {}},
    };
    for (const auto& device : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(device.id)));
        scripted.nodes = {{10, 0, device.id, L"COM3", {}}};
        EXPECT_EQ(serialports::usbBridgeOf("COM3"), device.bridge);
    }
}

// What Wine's own SetupAPI and configuration manager show, with the port of the run linked to a
// terminal: no USB devices, so no bridge; whatever is listed must still be well formed.
TEST(SerialPortsUnderWine, WinesOwnDevicesGiveAWellFormedAnswer) {
    const std::vector<SerialPort> ports = serialports::listSerialPorts();
    for (const SerialPort& port : ports) {
        std::printf("listed: %s %s:%s \"%s\" \"%s\"\n", port.comName.c_str(),
                    port.bridge.vendorId.c_str(), port.bridge.productId.c_str(),
                    port.bridge.serial.c_str(), port.bridge.location.c_str());
        EXPECT_EQ(port.comName.rfind("COM", 0), 0u);
        const UsbBridge& bridge = port.bridge;
        EXPECT_EQ(bridge.vendorId.empty(), bridge.productId.empty());
        if (bridge.vendorId.empty()) {
            EXPECT_EQ(bridge, UsbBridge{});
        } else {
            EXPECT_EQ(bridge.vendorId.find_first_not_of("0123456789abcdef"), std::string::npos);
            EXPECT_EQ(bridge.vendorId.size(), 4u);
            EXPECT_EQ(bridge.productId.size(), 4u);
        }
    }
    const std::string port = runSetting("KIT_PORT", "COM21");
    const UsbBridge bridge = serialports::usbBridgeOf(port);
    EXPECT_EQ(bridge, UsbBridge{}) << "Wine's port " << port << " has no USB device";
}

}  // namespace
