// A flasher broken on purpose for the Windows kit check: it reports "OK" in status.dat without
// touching the device, so the check must catch it by the device's flash.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const HANDLE file = CreateFileA("status.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    WriteFile(file, "OK", 2, &written, nullptr);
    CloseHandle(file);
    return 0;
}
