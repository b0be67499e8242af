#include "SystemQueries.h"

#include <windows.h>
// Needs the types of windows.h.
#include <shellapi.h>

#include <system_error>

#include "WideText_win32.h"

namespace platform {

OsVersion osVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) {
        return {};
    }
    OsVersion version;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        version.platform = VersionPlatform::Windows9x;
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        version.platform = VersionPlatform::WindowsNT;
    }
    version.majorVersion = info.dwMajorVersion;
    version.minorVersion = info.dwMinorVersion;
    version.servicePack = toUtf8(info.szCSDVersion);
    return version;
}

bool nativeMachineIsX64() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

bool userIsAdministrator() {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "AllocateAndInitializeSid");
    }
    BOOL member = FALSE;
    const bool asked = CheckTokenMembership(nullptr, administrators, &member) != 0;
    FreeSid(administrators);
    return asked && member != FALSE;
}

bool processIsElevated() {
    if (osVersion().majorVersion < 6) {
        return userIsAdministrator();
    }
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return false;
        }
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool asked =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
    CloseHandle(token);
    return asked && elevation.TokenIsElevated != 0;
}

void endProcessNow(std::uint32_t exitCode) {
    TerminateProcess(GetCurrentProcess(), exitCode);
    // Not reached: a process that ends itself does not come back from the call.
    ExitProcess(exitCode);
}

std::wstring ansiText(std::string_view bytes) {
    // GetACP would answer the manifest's UTF-8 for the command line; the system's locale keeps
    // the code page the wizard, without such a manifest, reads in.
    DWORD codePage = CP_ACP;
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(wchar_t));
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
    return text;
}

std::vector<std::string> programArguments(int, char**) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::vector<std::string> arguments{toUtf8(path)};
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 1; i < count; ++i) {
            arguments.push_back(toUtf8(wide[i]));
        }
        LocalFree(wide);
    }
    return arguments;
}

}  // namespace platform
