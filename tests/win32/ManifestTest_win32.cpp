// What the program sees of the system under the wizard's manifest.

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

TEST(Manifest, VersionQueryReportsWindows8) {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)));
    std::printf("GetVersionEx: platform %lu, version %lu.%lu, build %lu\n", info.dwPlatformId,
                info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    // Without a supported-OS list a newer system presents itself as 6.2, the newest version
    // the wizard's table knows.
    EXPECT_EQ(info.dwPlatformId, DWORD{VER_PLATFORM_WIN32_NT});
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 2u);
}

TEST(Manifest, CommonControlsComeFromTheVersion6Assembly) {
    // The manifest's dependency redirects the plain name to the side-by-side assembly; without
    // it the system folder's version 5 would load.
    const HMODULE controls = LoadLibraryA("comctl32.dll");
    ASSERT_NE(controls, nullptr);
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(controls, path, MAX_PATH), 0u);
    std::printf("comctl32: %s\n", path);
    std::string lower(path);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(lower.find("\\winsxs\\"), std::string::npos);
    EXPECT_NE(lower.find("common-controls_6595b64144ccf1df_6.0."), std::string::npos);
    FreeLibrary(controls);
}

TEST(Manifest, AsksForTheInvokersRightsAndNamesNoSystem) {
    const HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr);
    const HGLOBAL loaded = LoadResource(nullptr, found);
    ASSERT_NE(loaded, nullptr);
    const std::string text(static_cast<const char*>(LockResource(loaded)),
                           SizeofResource(nullptr, found));
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_EQ(text.find("supportedOS"), std::string::npos);
}

}  // namespace
