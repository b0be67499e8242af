#include "SerialDeviceMap.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "WideText_win32.h"

namespace platform {
namespace {

// The registry's limit on the length of a value name, in characters.
constexpr std::size_t maxValueName = 16383;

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

}  // namespace

std::vector<SerialDeviceEntry> listSerialDevices() {
    std::vector<SerialDeviceEntry> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return entries;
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
    std::wstring name(std::min<DWORD>(longestName, maxValueName) + 1, L'\0');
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
            const bool nameGrows = !dataGrows && name.size() < maxValueName + 1;
            if (!dataGrows && !nameGrows) {
                break;
            }
            if (dataGrows) {
                data.resize(neededData);
            } else {
                name.resize(std::min<std::size_t>(name.size() * 2, maxValueName + 1));
            }
            continue;
        }
        if (result != ERROR_SUCCESS) {
            break;
        }
        entries.push_back(SerialDeviceEntry{toUtf8(std::wstring_view(name.data(), nameLength)),
                                            toUtf8(textOf(type, data, dataSize))});
        ++index;
    }
    RegCloseKey(key);
    return entries;
}

std::vector<SerialPortInfo> listAllSerialPorts() {
    std::vector<SerialPortInfo> ports;
    for (SerialDeviceEntry& entry : listSerialDevices()) {
        SerialPortInfo port;
        port.devicePath = "\\\\.\\" + entry.comName;
        port.entry = std::move(entry);
        port.accessible = true;
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace platform
