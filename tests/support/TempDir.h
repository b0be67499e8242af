#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the test. Readable and searchable by every user, so that a child running as another user
// can reach it. Plain C++: the Win32 tests use it too.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return Path; }
    std::filesystem::path operator/(const std::string& name) const { return Path / name; }
    // The path of `name` in the folder, as text.
    std::string file(const std::string& name) const { return (Path / name).string(); }

private:
    std::filesystem::path Path;
};

// Writes `text` to `file`, replacing what it held.
void writeFile(const std::filesystem::path& file, const std::string& text);
// The whole file, or nothing when it cannot be read.
std::string readFile(const std::filesystem::path& file);
