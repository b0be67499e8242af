#include "PortDiagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "InstalledKit.h"
#include "PortNames_posix.h"

namespace {

std::string groupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? std::string(entry->gr_name) : std::to_string(gid);
}

std::string processName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The process holding an flock on the device node, as /proc/locks lists it (file system device
// in hex, inode in decimal), or 0. The serial component locks every port it opens, and so do
// programs that co-operate the same way.
long lockHolder(const struct stat& node) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, type, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> type) || type != "FLOCK") {
            continue;
        }
        if (!(fields >> mode >> access >> pid >> where)) {
            continue;
        }
        unsigned fsMajor = 0;
        unsigned fsMinor = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &fsMajor, &fsMinor, &inode) == 3 &&
            fsMajor == major(node.st_dev) && fsMinor == minor(node.st_dev) &&
            inode == node.st_ino) {
            return pid;
        }
    }
    return 0;
}

}  // namespace

PortProblem diagnosePort(const std::string& comName) {
    PortProblem problem;
    problem.devicePath = portnames::devicePath(portnames::comNumber(comName));
    if (problem.devicePath.empty()) {
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message = comName + ": no such port (no device of that name on this system)";
        return problem;
    }
    struct stat node {};
    if (stat(problem.devicePath.c_str(), &node) != 0) {
        if (errno == EACCES) {
            problem.kind = PortProblem::Kind::PermissionDenied;
            problem.message = comName + ": permission denied (this user may not reach " +
                              problem.devicePath + ")";
            return problem;
        }
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message =
            comName + ": no such port (" + problem.devicePath + ": " + std::strerror(errno) + ")";
        return problem;
    }
    if (!S_ISCHR(node.st_mode)) {
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message =
            comName + ": no such port (" + problem.devicePath + " is not a serial device)";
        return problem;
    }
    if (faccessat(AT_FDCWD, problem.devicePath.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        problem.kind = PortProblem::Kind::PermissionDenied;
        const std::string group = groupName(node.st_gid);
        problem.message = comName + ": permission denied (this user may not read and write " +
                          problem.devicePath + ", group " + group +
                          "). Fix: add the user to that group (sudo usermod -aG " + group +
                          " $USER, then log in again), or run the kit's bridge access script " +
                          InstalledKitFolder + "/usb-bridge-access.sh";
        return problem;
    }
    if (const long pid = lockHolder(node); pid != 0) {
        problem.kind = PortProblem::Kind::Held;
        const std::string name = processName(pid);
        problem.message = comName + ": held by another program (process " + std::to_string(pid) +
                          (name.empty() ? std::string() : " " + name) + " has " +
                          problem.devicePath + " open); end it and try again";
        return problem;
    }
    return problem;
}
