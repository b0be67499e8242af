/*
 * Finds the processes that compete for a terminal by walking /proc and comparing device numbers,
 * not paths, of their open descriptors. The target's number is taken first; every numeric process
 * directory except our own is then scanned descriptor by descriptor, and the matches are sorted at
 * the end. What cannot be opened or read is skipped, so an empty result can also mean that nothing
 * could be seen.
 */
#include "PortHolders_posix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace portholders {
namespace {

// The pseudo-terminal multiplexer every master is opened from, and the majors of the slaves.
constexpr unsigned PtmxMajor = 5;
constexpr unsigned PtmxMinor = 2;
constexpr unsigned FirstSlaveMajor = 136;
constexpr unsigned SlaveMajors = 8;

// A unique_ptr runs its deleter only on a non-null pointer, so a failed opendir never reaches
// closedir.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The number of a slave pseudo-terminal, or -1 for any other device.
long slaveIndex(dev_t device) {
    const unsigned devMajor = major(device);
    if (devMajor < FirstSlaveMajor || devMajor >= FirstSlaveMajor + SlaveMajors) {
        return -1;
    }
    // Each major spans 256 slaves: major 137 with minor 4 gives (137 - 136) * 256 + 4 = 260.
    return static_cast<long>((devMajor - FirstSlaveMajor) * 256 + minor(device));
}

// The slave number a master descriptor belongs to, from its descriptor information.
long masterIndex(const std::string& process, const std::string& descriptor) {
    std::ifstream info(process + "/fdinfo/" + descriptor);
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("tty-index:", 0) == 0) {
            // Skips the 10 characters of "tty-index:"; strtol passes over the blanks before the
            // number.
            return std::strtol(line.c_str() + 10, nullptr, 10);
        }
    }
    return -1;
}

std::string commandOf(const std::string& process) {
    std::ifstream comm(process + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool isNumber(const char* text) {
    // The empty text needs its own test, since all_of is true for an empty range.
    return *text != '\0' && std::all_of(text, text + std::char_traits<char>::length(text),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<Holder> otherHolders(const std::string& devicePath) {
    std::vector<Holder> holders;
    struct stat target {};
    if (stat(devicePath.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) {
        return holders;
    }
    // Stays -1 for a terminal that is no pseudo-terminal slave. The index >= 0 test below then
    // keeps it from matching the -1 that masterIndex returns on failure.
    const long index = slaveIndex(target.st_rdev);
    const dev_t ptmx = makedev(PtmxMajor, PtmxMinor);
    const pid_t self = getpid();

    const Dir proc(opendir("/proc"));
    if (!proc) {
        return holders;
    }
    while (const dirent* entry = readdir(proc.get())) {
        if (!isNumber(entry->d_name)) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid == self) {
            continue;
        }
        const std::string process = std::string("/proc/") + entry->d_name;
        // Another user's process, or one that has just ended: nothing to see.
        const Dir fds(opendir((process + "/fd").c_str()));
        if (!fds) {
            continue;
        }
        bool holds = false;
        bool isDevice = false;
        // Runs through all descriptors without stopping at a match, because the master may be
        // listed after the slave.
        while (const dirent* fd = readdir(fds.get())) {
            if (!isNumber(fd->d_name)) {
                continue;
            }
            // Only device nodes matter; looking at anything else could wait on a network file.
            char link[64] = {};
            const std::string fdPath = process + "/fd/" + fd->d_name;
            const ssize_t length = readlink(fdPath.c_str(), link, sizeof link - 1);
            // A failed readlink gives -1 and is skipped here too. A cut-off link does no harm, as
            // only its first five characters count.
            if (length <= 5 || std::string_view(link, 5) != "/dev/") {
                continue;
            }
            struct stat node {};
            if (stat(fdPath.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) {
                continue;
            }
            if (node.st_rdev == target.st_rdev) {
                holds = true;
            } else if (index >= 0 && node.st_rdev == ptmx &&
                       masterIndex(process, fd->d_name) == index) {
                isDevice = true;
            }
        }
        if (holds && !isDevice) {
            holders.push_back({pid, commandOf(process)});
        }
    }
    std::sort(holders.begin(), holders.end(),
              [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
    return holders;
}

}  // namespace portholders
