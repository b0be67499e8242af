#include "SerialPorts_win32.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PortNames.h"
#include "SerialPorts.h"

namespace serialports {
namespace win32 {

SystemCalls& systemCalls() {
    static SystemCalls calls;
    return calls;
}

}  // namespace win32

namespace {

using win32::systemCalls;

// The setup classes that hold COM ports: the Ports class, where most bridge drivers install
// their ports, and the COM port interface, which some drivers register instead.
constexpr GUID PortsClass{
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID ComPortInterface{
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

class DeviceInfoList {
public:
    explicit DeviceInfoList(HDEVINFO list) : list_(list) {}
    ~DeviceInfoList() {
        if (list_ != INVALID_HANDLE_VALUE) {
            systemCalls().destroyDeviceInfoList(list_);
        }
    }
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;

    HDEVINFO get() const { return list_; }
    bool valid() const { return list_ != INVALID_HANDLE_VALUE; }

private:
    HDEVINFO list_;
};

class RegistryKey {
public:
    explicit RegistryKey(HKEY key) : key_(key) {}
    ~RegistryKey() {
        if (valid()) {
            systemCalls().closeKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY get() const { return key_; }
    // SetupDiOpenDevRegKey fails with INVALID_HANDLE_VALUE, not a null key.
    bool valid() const { return key_ != nullptr && key_ != INVALID_HANDLE_VALUE; }

private:
    HKEY key_;
};

// Device ids, COM names and USB serial numbers are ASCII; anything else is no name of ours.
std::string ascii(std::wstring_view text) {
    std::string out;
    for (const wchar_t c : text) {
        if (c == L'\0') {
            break;
        }
        if (c > 0x7F) {
            return {};
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string upperCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return text;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

bool isHex4(std::string_view text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

// A USB device's instance id, "USB\VID_10C4&PID_EA60\0001", taken apart; one function of a
// composite device carries "&MI_nn" after the product id.
struct UsbDeviceId {
    std::string vendorId;
    std::string productId;
    bool function = false;
    std::string instance;
};

std::optional<UsbDeviceId> parseUsbDeviceId(const std::string& id) {
    const std::vector<std::string> parts = split(id, '\\');
    if (parts.size() != 3 || upperCase(parts[0]) != "USB") {
        return std::nullopt;
    }
    UsbDeviceId usb;
    for (const std::string& field : split(parts[1], '&')) {
        const std::string name = upperCase(field.substr(0, field.find('_') + 1));
        const std::string value = field.substr(name.size());
        if (name == "VID_" && isHex4(value)) {
            usb.vendorId = lowerCase(value);
        } else if (name == "PID_" && isHex4(value)) {
            usb.productId = lowerCase(value);
        } else if (name == "MI_") {
            usb.function = true;
        }
    }
    if (usb.vendorId.empty() || usb.productId.empty()) {
        return std::nullopt;
    }
    usb.instance = parts[2];
    return usb;
}

std::string deviceIdOf(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (systemCalls().getDeviceId(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
        return {};
    }
    return ascii(id);
}

std::optional<DEVINST> parentOf(DEVINST node) {
    DEVINST parent = 0;
    if (systemCalls().getParent(&parent, node, 0) != CR_SUCCESS) {
        return std::nullopt;
    }
    return parent;
}

// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)" as "PCIROOT(0)#PCI(1400)#USBROOT(0)-2.4":
// the host controller's path names the bus as firmly as the ports below it name the socket,
// whereas the hub numbers of the location information change with the order hubs appear in.
std::string portChain(const std::string& path) {
    const std::vector<std::string> elements = split(path, '#');
    std::string chain;
    bool belowRoot = false;
    std::string ports;
    for (const std::string& element : elements) {
        if (!belowRoot) {
            if (!chain.empty()) {
                chain += '#';
            }
            chain += element;
            belowRoot = element.rfind("USBROOT(", 0) == 0;
            continue;
        }
        // USB(n) for each port on the way; a function of a composite device (USBMI) is below
        // the socket.
        if (element.size() < 6 || element.rfind("USB(", 0) != 0 || element.back() != ')') {
            break;
        }
        if (!ports.empty()) {
            ports += '.';
        }
        ports.append(element, 4, element.size() - 5);
    }
    return belowRoot && !ports.empty() ? chain + "-" + ports : std::string();
}

std::string locationOf(DEVINST node) {
    ULONG type = REG_NONE;
    ULONG size = 0;
    if (systemCalls().getRegistryProperty(node, CM_DRP_LOCATION_PATHS, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0) {
        return {};
    }
    // Room for the list's two closing NULs, whether the system wrote them or not.
    std::vector<wchar_t> paths(size / sizeof(wchar_t) + 2, L'\0');
    if (systemCalls().getRegistryProperty(node, CM_DRP_LOCATION_PATHS, &type, paths.data(), &size,
                                          0) != CR_SUCCESS ||
        type != REG_MULTI_SZ) {
        return {};
    }
    for (const wchar_t* path = paths.data(); *path != L'\0';
         path += std::wstring_view(path).size() + 1) {
        const std::string chain = portChain(ascii(path));
        if (!chain.empty()) {
            return chain;
        }
    }
    return {};
}

UsbBridge bridgeOf(DEVINST port) {
    DEVINST node = port;
    std::optional<UsbDeviceId> usb = parseUsbDeviceId(deviceIdOf(node));
    if (!usb) {
        const std::optional<DEVINST> parent = parentOf(node);
        if (!parent) {
            return {};
        }
        node = *parent;
        usb = parseUsbDeviceId(deviceIdOf(node));
        if (!usb) {
            return {};
        }
    }
    if (usb->function) {
        const std::optional<DEVINST> parent = parentOf(node);
        const std::optional<UsbDeviceId> device =
            parent ? parseUsbDeviceId(deviceIdOf(*parent)) : std::nullopt;
        if (!device || device->function) {
            return {usb->vendorId, usb->productId, {}, {}};
        }
        node = *parent;
        usb = device;
    }
    const bool madeUp = usb->instance.find('&') != std::string::npos;
    return {usb->vendorId, usb->productId, madeUp ? std::string() : usb->instance,
            locationOf(node)};
}

std::string portNameOf(HDEVINFO list, SP_DEVINFO_DATA& device) {
    const RegistryKey key(
        systemCalls().openDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (!key.valid()) {
        return {};
    }
    // "COM256" and its NUL fit; a longer name is none the serial component accepts.
    wchar_t name[16] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = REG_NONE;
    if (systemCalls().queryValue(key.get(), L"PortName", nullptr, &type,
                                 reinterpret_cast<BYTE*>(name), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return ascii(name);
}

// Kernel names and COM names may be any text; the listing gives them as UTF-8.
std::string utf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

// The registry's limit on the length of a value name, in characters.
constexpr std::size_t MaxValueName = 16383;

// Text of a string value; its data may or may not carry the closing NUL.
std::wstring textOf(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return {};
    }
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

// The device map: one value per port whose driver runs, named by the kernel's device name, its
// data the COM name. Opened for reading only; no key, no ports.
std::vector<PortInfo> deviceMap() {
    std::vector<PortInfo> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    // Measured sizes are only a start: a value may grow before it is read, and the loop below
    // grows the buffers then. A failed measure starts them small.
    DWORD longestName = 0;
    DWORD largestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longestName, &largestData, nullptr, nullptr) != ERROR_SUCCESS) {
        longestName = 0;
        largestData = 0;
    }
    std::wstring name(std::min<DWORD>(longestName, MaxValueName) + 1, L'\0');
    std::vector<BYTE> data(largestData + sizeof(wchar_t));
    for (DWORD index = 0;;) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                          data.data(), &dataSize);
        if (result == ERROR_MORE_DATA) {
            // The same index again with more room: the data's size is reported, the name's is
            // not, so the name grows up to the longest name the registry allows. Once neither can
            // grow, the value cannot be read and the listing ends there.
            const std::size_t neededData = std::size_t{dataSize} + sizeof(wchar_t);
            const bool dataGrows = neededData > data.size();
            const bool nameGrows = !dataGrows && name.size() < MaxValueName + 1;
            if (!dataGrows && !nameGrows) {
                break;
            }
            if (dataGrows) {
                data.resize(neededData);
            } else {
                name.resize(std::min<std::size_t>(name.size() * 2, MaxValueName + 1));
            }
            continue;
        }
        if (result != ERROR_SUCCESS) {
            break;
        }
        PortInfo port;
        port.kernelName = utf8(std::wstring_view(name.data(), nameLength));
        port.comName = utf8(textOf(type, data, dataSize));
        ports.push_back(std::move(port));
        ++index;
    }
    RegCloseKey(key);
    return ports;
}

// The target of the DOS device name ("\Device\Serial0") into `target`, read from the object
// manager without opening the port. ERROR_SUCCESS, or why the name has none.
DWORD dosDeviceTarget(int number, std::string& target) {
    // The "\\.\" prefix is only for opening; the device name itself is plain "COMn" for every
    // number, COM10 and above too.
    const std::wstring name = L"COM" + std::to_wstring(number);
    std::vector<wchar_t> buffer(1024);
    while (QueryDosDeviceW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())) == 0) {
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 65536) {
            return error;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The list may hold several targets; the first is the one in use.
    target = utf8(buffer.data());
    return ERROR_SUCCESS;
}

}  // namespace

std::vector<SerialPort> listSerialPorts() {
    std::vector<SerialPort> ports;
    const struct {
        const GUID* guid;
        DWORD flags;
    } sources[] = {{&PortsClass, DIGCF_PRESENT},
                   {&ComPortInterface, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE}};
    for (const auto& source : sources) {
        const DeviceInfoList list(
            systemCalls().getClassDevs(source.guid, nullptr, nullptr, source.flags));
        if (!list.valid()) {
            continue;
        }
        for (DWORD index = 0;; ++index) {
            SP_DEVINFO_DATA device{};
            device.cbSize = sizeof device;
            if (!systemCalls().enumDeviceInfo(list.get(), index, &device)) {
                break;
            }
            std::string comName = portNameOf(list.get(), device);
            const bool listed =
                std::any_of(ports.begin(), ports.end(),
                            [&](const SerialPort& port) { return port.comName == comName; });
            if (portnames::comNumber(comName) != 0 && !listed) {
                ports.push_back({std::move(comName), bridgeOf(device.DevInst)});
            }
        }
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) {
        return portnames::comNumber(a.comName) < portnames::comNumber(b.comName);
    });
    return ports;
}

std::vector<PortInfo> listPorts(Holders) {
    std::vector<PortInfo> ports = deviceMap();
    if (ports.empty()) {
        return ports;
    }
    const std::vector<SerialPort> bridges = listSerialPorts();
    for (PortInfo& port : ports) {
        if (!port.comName.empty()) {
            port.devicePath = "\\\\.\\" + port.comName;
        }
        port.accessible = true;
        for (const SerialPort& bridge : bridges) {
            if (bridge.comName == port.comName) {
                port.bridge = bridge.bridge;
            }
        }
    }
    return ports;
}

PortAccess accessOf(std::string_view comName) {
    PortAccess access;
    const int number = portnames::comNumberOfDeviceName(comName);
    // Any other failure of the query says nothing about the port; an open would tell.
    const DWORD error =
        number == 0 ? ERROR_FILE_NOT_FOUND : dosDeviceTarget(number, access.devicePath);
    if (error == ERROR_FILE_NOT_FOUND) {
        access.devicePath.clear();
        access.problem = "no device of that name on this system";
        return access;
    }
    access.kind = PortAccess::Kind::Granted;
    return access;
}

std::vector<Holder> holdersOf(const std::string&) {
    return {};
}

std::vector<std::vector<Holder>> holdersOfEach(const std::vector<std::string>& devicePaths) {
    return std::vector<std::vector<Holder>>(devicePaths.size());
}

}  // namespace serialports
