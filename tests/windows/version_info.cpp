// Reads a program's version resource and icon with the system's own calls, as Explorer does,
// and prints what it found, a line each:
//   version_info PROGRAM
//   FileVersion=0.1
//   ProductVersion=0.1
//   OriginalFilename=Tindra.exe
//   CompanyName=...
//   ProductName=...
//   icons=1
//   icon=16 bmp
//   ...
//   icon=256 png
// The icon lines are the entries of the program's first icon group, as the shell picks an icon
// size from them: each one's width and whether its image is PNG-compressed or a bitmap.
// Exit code 1 when the program has no version resource.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// RT_GROUP_ICON and RT_ICON for the wide calls.
const LPCWSTR GroupIconType = MAKEINTRESOURCEW(14);
const LPCWSTR IconType = MAKEINTRESOURCEW(3);

// The first icon group's name, as EnumResourceNamesW hands it over (a number or a string).
BOOL CALLBACK firstGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto* first = reinterpret_cast<std::wstring*>(found);
    *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                  : std::wstring(name);
    return FALSE;
}

#pragma pack(push, 2)
struct GroupEntry {
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The entries of the program's first icon group, a line each.
void printIconEntries(const wchar_t* program) {
    HMODULE module =
        LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        return;
    }
    std::wstring group;
    EnumResourceNamesW(module, GroupIconType, firstGroup, reinterpret_cast<LONG_PTR>(&group));
    HRSRC found = group.empty() ? nullptr : FindResourceW(module, group.c_str(), GroupIconType);
    const auto* directory =
        found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found))) : nullptr;
    const WORD count = directory ? *reinterpret_cast<const WORD*>(directory + 4) : 0;
    const auto* entries = directory ? reinterpret_cast<const GroupEntry*>(directory + 6) : nullptr;
    for (WORD i = 0; i < count; ++i) {
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), IconType);
        const auto* bytes =
            image ? static_cast<const BYTE*>(LockResource(LoadResource(module, image))) : nullptr;
        const bool png = bytes != nullptr && SizeofResource(module, image) >= 8 &&
                         std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0;
        // A width of 0 stands for 256.
        std::printf("icon=%d %s\n", entries[i].width == 0 ? 256 : entries[i].width,
                    png ? "png" : "bmp");
    }
    FreeLibrary(module);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_info PROGRAM\n");
        return 2;
    }
    const wchar_t* program = argv[1];
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &handle);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetFileVersionInfoW(program, 0, size, data.data())) {
        std::fprintf(stderr, "no version resource (error %lu)\n", GetLastError());
        return 1;
    }
    // The first language and code page the resource names.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation)) {
        std::fprintf(stderr, "no translation in the version resource\n");
        return 1;
    }
    wchar_t block[64];
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                  translation->codePage);
    for (const wchar_t* name :
         {L"FileVersion", L"ProductVersion", L"OriginalFilename", L"CompanyName", L"ProductName"}) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring path = std::wstring(block) + name;
        const bool found =
            VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) &&
            chars > 0;
        std::printf("%s=%s\n", utf8(name).c_str(), found ? utf8(value).c_str() : "");
    }
    // Asked for index -1, the count of icons in the file.
    const UINT icons = ExtractIconExW(program, -1, nullptr, nullptr, 0);
    HICON large = nullptr;
    if (icons > 0 && ExtractIconExW(program, 0, &large, nullptr, 1) == 1 && large != nullptr) {
        DestroyIcon(large);
        std::printf("icons=%u\n", icons);
    } else {
        std::printf("icons=0\n");
    }
    printIconEntries(program);
    return 0;
}
