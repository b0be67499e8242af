// Reads a program's version resource and icon with the system's own calls, as Explorer does,
// and prints what it found, a line each:
//   version_info PROGRAM
//   FileVersion=0.1
//   ProductVersion=0.1
//   OriginalFilename=Tindra.exe
//   CompanyName=...
//   icons=1
// Exit code 1 when the program has no version resource.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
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
         {L"FileVersion", L"ProductVersion", L"OriginalFilename", L"CompanyName"}) {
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
    return 0;
}
