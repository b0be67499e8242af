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
#include "PortHolders_posix.h"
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

std::string inUse(const std::string& comName, const std::string& holders,
                  const std::string& devicePath) {
    return comName + ": in use by another program (" + holders + " " +
           (holders.find(',') == std::string::npos ? "has " : "have ") + devicePath +
           " open); end it and try again";
}

std::string processText(long pid, const std::string& command) {
    return "process " + std::to_string(pid) + (command.empty() ? std::string() : " " + command);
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
        problem.message = inUse(comName, processText(pid, processName(pid)), problem.devicePath);
        return problem;
    }
    // Programs that take no lock, found by their open descriptors.
    if (const auto holders = portholders::otherHolders(problem.devicePath); !holders.empty()) {
        std::string names;
        for (const portholders::Holder& holder : holders) {
            names += (names.empty() ? "" : ", ") + processText(holder.pid, holder.command);
        }
        problem.kind = PortProblem::Kind::Held;
        problem.message = inUse(comName, names, problem.devicePath);
    }
    return problem;
}

std::string openFailure(const std::string& comName, int systemError) {
    if (systemError == EBUSY) {
        const PortProblem problem = diagnosePort(comName);
        if (problem.kind == PortProblem::Kind::Held) {
            return problem.message;
        }
        return comName + ": in use by another program (of another user, which this user " +
               "cannot see)";
    }
    if (systemError == EACCES || systemError == ENOENT) {
        const PortProblem problem = diagnosePort(comName);
        if (problem.kind != PortProblem::Kind::None) {
            return problem.message;
        }
    }
    return comName + ": the port did not open (" + std::strerror(systemError) + ")";
}

std::string portFailure(const std::string& comName, int systemError) {
    if (systemError == ETIMEDOUT) {
        return comName + ": the device stopped taking bytes (a write timed out)";
    }
    return comName + ": the port failed during the update (" + std::strerror(systemError) + ")";
}
