// Started by the process tests: writes its current directory and every argument it received,
// each followed by a NUL byte, to the file named by ARGV_DUMP_FILE. With ARGV_DUMP_DELAY_MS it
// first sleeps that long, so a test can tell whether a wait really waited.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (const char* delay = std::getenv("ARGV_DUMP_DELAY_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
    const char* target = std::getenv("ARGV_DUMP_FILE");
    if (target == nullptr) {
        return 2;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return 3;
    }
    // Written under another name first, so a reader never sees half a dump.
    const std::string partial = std::string(target) + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        return 4;
    }
    std::fwrite(cwd, 1, std::string(cwd).size() + 1, out);
    for (int i = 0; i < argc; ++i) {
        std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, out);
    }
    std::fclose(out);
    return std::rename(partial.c_str(), target) == 0 ? 0 : 5;
}
