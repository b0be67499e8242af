/*
 * Finds a file in the running executable's own directory, whatever the current directory is.
 */
#include "TestFiles.h"

#include <windows.h>

namespace fs = std::filesystem;

fs::path besideThisProgram(const std::string& fileName) {
    wchar_t own[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
    return fs::path(own).parent_path() / fileName;
}
