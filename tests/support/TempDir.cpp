/*
 * Makes a folder under a random "kit-test-" name, owned by the object until its destructor removes
 * it, and reads and writes whole files as unchanged bytes.
 */
#include "TempDir.h"

#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    // A name nobody holds: create_directory fails on one that exists.
    do {
        Path = fs::temp_directory_path() / ("kit-test-" + std::to_string(random()));
    } while (!fs::create_directory(Path));
    // Set separately because the umask can take bits away from a newly created folder.
    fs::permissions(Path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(Path, ignored);
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
