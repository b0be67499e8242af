// Plays the USB bridge's driver under Wine: adds or removes one value of the serial device map
// (HARDWARE\DEVICEMAP\SERIALCOMM), the way a driver announces its port while it runs.
//   serialcomm add NAME COMn     e.g. serialcomm add \Device\Silabser0 COM33
//   serialcomm remove NAME
// The key lives only while the system runs, so it is opened as a volatile key; Wine's reg.exe
// reports success for such values without them ever showing in a later query.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t* argv[]) {
    const bool add = argc == 4 && std::wcscmp(argv[1], L"add") == 0;
    const bool remove = argc == 3 && std::wcscmp(argv[1], L"remove") == 0;
    if (!add && !remove) {
        std::fwprintf(stderr, L"usage: serialcomm add NAME COMn | serialcomm remove NAME\n");
        return 2;
    }
    HKEY key = nullptr;
    LONG result =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                        REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        if (add) {
            const std::wstring port = argv[3];
            result =
                RegSetValueExW(key, argv[2], 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                               static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
        } else {
            result = RegDeleteValueW(key, argv[2]);
        }
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) {
        std::fwprintf(stderr, L"serialcomm: system error %ld\n", result);
        return 1;
    }
    return 0;
}
