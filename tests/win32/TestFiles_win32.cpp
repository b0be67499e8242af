#include "TestFiles.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

fs::path besideThisProgram(const std::string& fileName) {
    wchar_t own[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
    return fs::path(own).parent_path() / fileName;
}

TempFolder::TempFolder() {
    std::random_device random;
    for (;;) {
        path_ = fs::temp_directory_path() / ("kit-test-" + std::to_string(random()));
        if (fs::create_directory(path_)) {
            return;
        }
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
