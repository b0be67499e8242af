// Stands in for the USB bridge's driver installer in the Windows kit: the kit maker puts the
// vendor's installer in its place (drv\ beside the wizard). It installs nothing; it writes what
// it was started with to usb-driver-setup.txt beside itself, where a test reads it, and ends at
// once without waiting for anybody.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(),
                            size, nullptr, nullptr);
    }
    return out;
}

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) {
            return {};
        }
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring currentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    const DWORD got = GetCurrentDirectoryW(size, folder.data());
    folder.resize(got < size ? got : 0);
    return folder;
}

// The command line after the program's own name, as the program received it.
std::wstring arguments() {
    const wchar_t* text = GetCommandLineW();
    bool quoted = false;
    for (; *text != L'\0'; ++text) {
        if (*text == L'"') {
            quoted = !quoted;
        } else if (!quoted && (*text == L' ' || *text == L'\t')) {
            break;
        }
    }
    while (*text == L' ' || *text == L'\t') {
        ++text;
    }
    return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring self = modulePath();
    const std::wstring record =
        self.substr(0, self.find_last_of(L"\\/") + 1) + L"usb-driver-setup.txt";
    const std::string text =
        "usb-driver-setup: stand-in for the USB bridge's driver installer; nothing was installed. "
        "The kit maker puts the vendor's installer here.\r\n"
        "folder=" +
        utf8(currentFolder()) + "\r\narguments=" + utf8(arguments()) + "\r\n";
    const HANDLE file = CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    const BOOL done =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return done && written == text.size() ? 0 : 1;
}
