// The system's ANSI code page, in which the wizard reads a page script without a mark. Wine runs
// with its locale's page and no UTF-8 system setting, and this program carries the wizard's
// manifest; the command line's manifest, a system with the UTF-8 setting on, other languages and
// an unreadable registry are scripted through the seam (platform::win32::codePageCalls()).

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "SystemQueries.h"
#include "SystemQueries_win32.h"

namespace {

using platform::win32::CodePageCalls;

// The scripted system: this program's own page, what its manifest asks for (null: nothing),
// the registry's "ACP" (null: unreadable) and the page of the system's language.
struct ScriptedSystem {
    UINT own = 1252;
    const wchar_t* manifest = nullptr;
    const wchar_t* registry = nullptr;
    DWORD language = 1252;
};
ScriptedSystem scripted;

UINT WINAPI ownPage() {
    return scripted.own;
}

BOOL WINAPI manifestSetting(DWORD, HANDLE, PCWSTR space, PCWSTR name, PWSTR buffer, SIZE_T size,
                            SIZE_T* written) {
    if (scripted.manifest == nullptr ||
        std::wcscmp(space, L"http://schemas.microsoft.com/SMI/2019/WindowsSettings") != 0 ||
        std::wcscmp(name, L"activeCodePage") != 0) {
        SetLastError(ERROR_SXS_KEY_NOT_FOUND);
        return FALSE;
    }
    const SIZE_T needed = std::wcslen(scripted.manifest) + 1;
    *written = needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::wmemcpy(buffer, scripted.manifest, needed);
    return TRUE;
}

LSTATUS WINAPI registryValue(HKEY key, LPCWSTR subKey, LPCWSTR name, DWORD flags, LPDWORD type,
                             PVOID data, LPDWORD size) {
    if (scripted.registry == nullptr || key != HKEY_LOCAL_MACHINE ||
        std::wcscmp(subKey, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage") != 0 ||
        std::wcscmp(name, L"ACP") != 0 || (flags & RRF_RT_REG_SZ) == 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    const DWORD needed = static_cast<DWORD>((std::wcslen(scripted.registry) + 1) * sizeof(wchar_t));
    if (type != nullptr) {
        *type = REG_SZ;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, scripted.registry, needed);
    *size = needed;
    return ERROR_SUCCESS;
}

int WINAPI languagePage(LCID, LCTYPE type, LPWSTR data, int size) {
    if (type != (LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER) ||
        size < static_cast<int>(sizeof(DWORD) / sizeof(wchar_t))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    std::memcpy(data, &scripted.language, sizeof(DWORD));
    return sizeof(DWORD) / sizeof(wchar_t);
}

class AnsiCodePageThroughTheSeam : public ::testing::Test {
protected:
    void SetUp() override {
        scripted = {};
        CodePageCalls& calls = platform::win32::codePageCalls();
        calls.getAnsiCodePage = ownPage;
        calls.queryManifestSetting = manifestSetting;
        calls.getRegistryValue = registryValue;
        calls.getLocaleInfo = languagePage;
    }
    void TearDown() override { platform::win32::codePageCalls() = CodePageCalls{}; }
};

TEST_F(AnsiCodePageThroughTheSeam, TheWizardsPageWhateverThisProgramsManifestAsks) {
    const struct {
        const char* system;
        ScriptedSystem scripted;
        unsigned page;
    } cases[] = {
        // The wizard: no manifest setting, so its own page is the system's, also where the
        // registry was changed for the next start.
        {"the wizard, Western", {1252, nullptr, L"1252", 1252}, 1252},
        {"the wizard, registry changed since the start", {1252, nullptr, L"65001", 1252}, 1252},
        {"the wizard, UTF-8 setting on", {65001, nullptr, L"65001", 1252}, 65001},
        {"the wizard, UTF-8 setting on, registry changed since",
         {65001, nullptr, L"1252", 1252},
         65001},
        // The command line: UTF-8 by its manifest; the registry tells the system's page.
        {"the command line, Western", {65001, L"UTF-8", L"1252", 1252}, 1252},
        {"the command line, Japanese", {65001, L"UTF-8", L"932", 932}, 932},
        {"the command line, UTF-8 setting on", {65001, L"UTF-8", L"65001", 1251}, 65001},
        {"the command line, the setting's name in small letters",
         {65001, L"utf-8", L"1250", 1250},
         1250},
        {"the command line on a Windows that ignores the manifest's code page",
         {1251, L"UTF-8", L"1251", 1251},
         1251},
        // No usable registry value: the page of the system's language, or Windows-1252 for a
        // language without one.
        {"the command line, registry unreadable", {65001, L"UTF-8", nullptr, 1251}, 1251},
        {"the command line, registry value empty", {65001, L"UTF-8", L"", 1253}, 1253},
        {"the command line, registry value no number", {65001, L"UTF-8", L"12x52", 1250}, 1250},
        {"the command line, registry value 0", {65001, L"UTF-8", L"0", 1250}, 1250},
        {"the command line, registry unreadable, Unicode-only language",
         {65001, L"UTF-8", nullptr, 0},
         1252},
    };
    for (const auto& system : cases) {
        SCOPED_TRACE(system.system);
        scripted = system.scripted;
        EXPECT_EQ(platform::systemAnsiCodePage(), system.page);
    }
}

// A page script's bytes in that page: what the wizard shows is what the command line checks.
TEST_F(AnsiCodePageThroughTheSeam, ScriptBytesAreReadInTheSystemsPage) {
    const struct {
        const char* registry;
        const wchar_t* registryValue;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"Western", L"1252",
         "Gr\xFC\xDF"
         "e",
         L"Gr\u00FC\u00DFe"},
        {"Russian", L"1251", "\xCC\xE8\xF0", L"\u041C\u0438\u0440"},
        {"Japanese", L"932", "\x93\xFA\x96\x7B", L"\u65E5\u672C"},
        {"UTF-8 setting on", L"65001",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         L"Gr\u00FC\u00DFe"},
    };
    for (const auto& system : cases) {
        SCOPED_TRACE(system.registry);
        scripted = {65001, L"UTF-8", system.registryValue, 1252};
        EXPECT_EQ(platform::ansiText(system.bytes), system.text);
    }
}

// Under Wine, with this program's manifest (the wizard's, no code page asked for): the page is
// this program's own, and it is the one the registry names for the system.
TEST(AnsiCodePage, TheWizardsManifestKeepsTheSystemsPage) {
    const unsigned page = platform::systemAnsiCodePage();
    std::printf("GetACP %u, the system's page as told %u\n", GetACP(), page);
    EXPECT_EQ(page, GetACP());
    wchar_t registry[16] = {};
    DWORD size = sizeof registry - sizeof(wchar_t);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
                           L"ACP", RRF_RT_REG_SZ, nullptr, registry, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::to_wstring(page), registry);
}

}  // namespace
