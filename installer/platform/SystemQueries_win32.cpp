#include "SystemQueries.h"

#include <windows.h>
// Needs the types of windows.h.
#include <shellapi.h>

#include <cwchar>
#include <optional>
#include <system_error>

#include "SystemQueries_win32.h"

#include "WideText_win32.h"

namespace platform {

namespace win32 {

CodePageCalls& codePageCalls() {
    static CodePageCalls calls;
    return calls;
}

}  // namespace win32

namespace {

// Whether this program's manifest asks for UTF-8 as its ANSI code page.
bool manifestAsksForUtf8() {
    wchar_t value[16] = {};
    SIZE_T written = 0;
    return win32::codePageCalls().queryManifestSetting(
               0, nullptr, L"http://schemas.microsoft.com/SMI/2019/WindowsSettings",
               L"activeCodePage", value, sizeof value / sizeof value[0] - 1, &written) &&
           _wcsicmp(value, L"UTF-8") == 0;
}

// The system's ANSI code page as the registry keeps it, a decimal number as a string.
std::optional<unsigned> registryAnsiCodePage() {
    wchar_t value[16] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (win32::codePageCalls().getRegistryValue(
            HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP",
            RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t* end = nullptr;
    const unsigned long page = std::wcstoul(value, &end, 10);
    if (end == value || *end != L'\0' || page == 0 || page > 65535) {
        return std::nullopt;
    }
    return static_cast<unsigned>(page);
}

}  // namespace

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

unsigned systemAnsiCodePage() {
    // A program gets the system's page unless its manifest asks for UTF-8 (Windows before
    // version 1903 ignores that and gives the system's page even then). The wizard asks for
    // none, so its own page is what Windows reads its text in.
    const UINT own = win32::codePageCalls().getAnsiCodePage();
    if (own != CP_UTF8 || !manifestAsksForUtf8()) {
        return own;
    }
    // The registry holds the page Windows gives programs without such a manifest; "65001" when
    // the system setting "Use Unicode UTF-8" is on.
    if (const std::optional<unsigned> page = registryAnsiCodePage()) {
        return *page;
    }
    // The page of the system's language, which is the system's unless the UTF-8 setting is on.
    // A language that has none (Unicode only) gives 0, and Windows-1252, the page of Windows's
    // own default language, stands in.
    DWORD localePage = 0;
    const bool asked =
        win32::codePageCalls().getLocaleInfo(
            LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
            reinterpret_cast<LPWSTR>(&localePage), sizeof localePage / sizeof(wchar_t)) != 0;
    return asked && localePage != 0 ? localePage : 1252;
}

std::wstring ansiText(std::string_view bytes) {
    const UINT codePage = systemAnsiCodePage();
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
