// The serial device map as the wizard reads it: the system's own SERIALCOMM key, then values
// this test writes there itself. Wine's values are put back afterwards, the key too.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SerialDeviceMap.h"

namespace platform {

// Found by the test framework's printer through the entry's namespace.
void PrintTo(const SerialDeviceEntry& e, std::ostream* out) {
    *out << e.kernelName << " = " << e.comName;
}

}  // namespace platform

namespace {

using platform::SerialDeviceEntry;
using Entries = std::vector<SerialDeviceEntry>;

const wchar_t* const mapKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct RawValue {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Every value of the key in the registry's own order, read with its raw bytes.
std::vector<RawValue> readValues(HKEY key) {
    std::vector<RawValue> values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[512];
        DWORD nameLength = 512;
        BYTE data[2048];
        DWORD size = sizeof data;
        RawValue value;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &value.type, data, &size) !=
            ERROR_SUCCESS) {
            return values;
        }
        value.name.assign(name, nameLength);
        value.data.assign(data, data + size);
        values.push_back(std::move(value));
    }
}

// The same listing through the narrow calls, independent of the backend's wide reading: the
// value names and their texts as the wizard would see them.
Entries narrowListing() {
    Entries entries;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return entries;
    }
    for (DWORD index = 0;; ++index) {
        char name[512];
        DWORD nameLength = sizeof name;
        char data[2048] = {};
        DWORD size = sizeof data - 1;
        DWORD type = REG_NONE;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS) {
            break;
        }
        const bool text = type == REG_SZ || type == REG_EXPAND_SZ;
        entries.push_back({std::string(name, nameLength), text ? std::string(data) : ""});
    }
    RegCloseKey(key);
    return entries;
}

TEST(DeviceMap, TheSystemsOwnKeyReadsAsTheRegistryListsIt) {
    const Entries entries = platform::listSerialDevices();
    std::printf("the system's serial device map: %zu entries\n", entries.size());
    for (const SerialDeviceEntry& e : entries) {
        std::printf("  %s = %s\n", e.kernelName.c_str(), e.comName.c_str());
    }
    EXPECT_EQ(entries, narrowListing());
    for (const SerialDeviceEntry& e : entries) {
        EXPECT_EQ(e.kernelName.rfind("\\Device\\", 0), 0u) << e.kernelName;
        EXPECT_EQ(e.comName.rfind("COM", 0), 0u) << e.comName;
    }
}

// Empties the key for one test and puts the system's values back afterwards. The key lives in
// the volatile part of the registry, so a run that dies halfway leaves nothing behind once the
// registry is reloaded.
//
// On real Windows these tests need an elevated administrator: the key belongs to the system,
// whose serial drivers write it as their ports start, and ordinary users and a non-elevated
// administrator may only read it, so opening it for writing fails with access denied. Run there,
// they also replace the machine's real device map for a moment. Wine's prefix lets its user
// write the key.
class DeviceMapValues : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, mapKey, 0, nullptr, REG_OPTION_VOLATILE,
                                  KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        saved = readValues(key);
        for (const RawValue& value : saved) {
            ASSERT_EQ(RegDeleteValueW(key, value.name.c_str()), ERROR_SUCCESS);
        }
    }

    void TearDown() override {
        if (key == nullptr) {
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, mapKey, 0, nullptr, REG_OPTION_VOLATILE,
                                      KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
        }
        for (const RawValue& value : readValues(key)) {
            RegDeleteValueW(key, value.name.c_str());
        }
        for (const RawValue& value : saved) {
            EXPECT_EQ(RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(),
                                     static_cast<DWORD>(value.data.size())),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    // A string value with its closing NUL, as drivers write them.
    void put(const std::wstring& name, const std::wstring& comName) {
        putRaw(name, REG_SZ, comName.c_str(), (comName.size() + 1) * sizeof(wchar_t));
    }

    void putRaw(const std::wstring& name, DWORD type, const void* data, std::size_t size) {
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                 static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }

    void deleteKey() {
        RegCloseKey(key);
        key = nullptr;
        ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, mapKey), ERROR_SUCCESS);
    }

    HKEY key = nullptr;
    std::vector<RawValue> saved;
};

TEST_F(DeviceMapValues, OneBridge) {
    put(L"\\Device\\Silabser0", L"COM3");
    const Entries entries = platform::listSerialDevices();
    EXPECT_EQ(entries, (Entries{{"\\Device\\Silabser0", "COM3"}}));
    EXPECT_EQ(platform::findDevicePort(entries, "SILABSER"), "COM3");
}

TEST_F(DeviceMapValues, TwoBridgesAreListedInRegistryOrderAndTheFirstOneIsTaken) {
    // Written in the order opposite to their names, so neither order alone decides; the
    // registry's own listing does.
    put(L"\\Device\\Silabser1", L"COM4");
    put(L"\\Device\\Serial0", L"COM1");
    put(L"\\Device\\Silabser0", L"COM3");
    const Entries entries = platform::listSerialDevices();
    const Entries registryOrder = narrowListing();
    ASSERT_EQ(registryOrder.size(), 3u);
    EXPECT_EQ(entries, registryOrder);
    std::printf("registry order: %s, %s, %s\n", registryOrder[0].kernelName.c_str(),
                registryOrder[1].kernelName.c_str(), registryOrder[2].kernelName.c_str());

    std::string firstBridge;
    for (const SerialDeviceEntry& e : registryOrder) {
        if (firstBridge.empty() && e.kernelName.find("Silabser") != std::string::npos) {
            firstBridge = e.comName;
        }
    }
    EXPECT_EQ(platform::findDevicePort(entries, "SILABSER"), firstBridge);
    EXPECT_EQ(platform::findDevicePort(entries, "SILABSER1"), "COM4");
    EXPECT_EQ(platform::findDevicePort(entries, "SERIAL"), "COM1");
}

TEST_F(DeviceMapValues, NamesAreUpperCasedThePatternIsNot) {
    put(L"\\Device\\silabser7", L"COM9");
    const Entries entries = platform::listSerialDevices();
    ASSERT_EQ(entries, (Entries{{"\\Device\\silabser7", "COM9"}}));
    const struct {
        const char* pattern;
        const char* port;
    } cases[] = {{"SILABSER", "COM9"},
                 {"\\DEVICE\\SILABSER7", "COM9"},
                 {"silabser", ""},
                 {"Silabser", ""},
                 {"", ""},
                 {"VCP", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::findDevicePort(entries, c.pattern), c.port) << c.pattern;
    }
}

TEST_F(DeviceMapValues, ValueDataInEveryFormADriverMayLeave) {
    const wchar_t noNul[] = {L'C', L'O', L'M', L'5'};
    const wchar_t expand[] = L"COM6";
    const DWORD number = 7;
    putRaw(L"\\Device\\A", REG_SZ, noNul, sizeof noNul);
    putRaw(L"\\Device\\B", REG_EXPAND_SZ, expand, sizeof expand);
    putRaw(L"\\Device\\C", REG_DWORD, &number, sizeof number);
    putRaw(L"\\Device\\D", REG_SZ, L"", sizeof(wchar_t));
    put(L"\\Device\\E\u00e4\u20ac", L"COM8");
    // Longer than the names and data measured so far, so the buffers must fit the largest.
    const std::wstring longName = L"\\Device\\" + std::wstring(200, L'x');
    put(longName, L"COM" + std::wstring(300, L'1'));

    const Entries expected = {
        {"\\Device\\A", "COM5"},
        {"\\Device\\B", "COM6"},
        {"\\Device\\C", ""},
        {"\\Device\\D", ""},
        {"\\Device\\E\xC3\xA4\xE2\x82\xAC", "COM8"},
        {"\\Device\\" + std::string(200, 'x'), "COM" + std::string(300, '1')}};
    Entries entries = platform::listSerialDevices();
    // The registry decides the order; the contents must be these.
    ASSERT_EQ(entries.size(), expected.size());
    for (const SerialDeviceEntry& e : expected) {
        EXPECT_NE(std::find(entries.begin(), entries.end(), e), entries.end())
            << testing::PrintToString(e);
    }
    // A matching name without a text gives no port.
    EXPECT_EQ(platform::findDevicePort(entries, "\\DEVICE\\C"), "");
}

TEST_F(DeviceMapValues, NoEntriesOrNoKeyMeanNoPorts) {
    EXPECT_EQ(platform::listSerialDevices(), Entries{});
    EXPECT_EQ(platform::findDevicePort(platform::listSerialDevices(), "SILABSER"), "");
    deleteKey();
    EXPECT_EQ(platform::listSerialDevices(), Entries{});
}

}  // namespace
