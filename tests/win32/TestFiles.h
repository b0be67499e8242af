#pragma once

#include <filesystem>
#include <string>

// A program built beside this test program (the helpers the tests start).
std::filesystem::path besideThisProgram(const std::string& fileName);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The file's whole contents; empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);
