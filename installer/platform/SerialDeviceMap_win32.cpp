#include "SerialDeviceMap.h"

#include <windows.h>

#include <vector>

#include "WideText_win32.h"

namespace platform {
namespace {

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
    DWORD longestName = 0;
    DWORD largestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &longestName, &largestData, nullptr, nullptr);
    std::wstring name(longestName + 1, L'\0');
    std::vector<BYTE> data(largestData + sizeof(wchar_t));
    int regrown = 0;
    for (DWORD index = 0;;) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                          data.data(), &dataSize);
        if (result == ERROR_MORE_DATA && ++regrown <= 4) {
            // A value grew since the key was measured: the same index again with more room.
            name.resize(name.size() * 2);
            const std::size_t needed = dataSize + sizeof(wchar_t);
            data.resize(needed > data.size() * 2 ? needed : data.size() * 2);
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
