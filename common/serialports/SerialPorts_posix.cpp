#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "PortNames_posix.h"
#include "SerialPorts.h"

namespace serialports {
namespace {

namespace fs = std::filesystem;

fs::path sysfsRoot() {
    const char* root = std::getenv("NORVCOMM_SYSFS_ROOT");
    return root != nullptr && *root != '\0' ? fs::path(root) : fs::path("/sys");
}

// sysfs attributes are one short line.
std::string attribute(const fs::path& device, const char* name) {
    std::ifstream file(device / name);
    std::string line;
    std::getline(file, line);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    line.erase(std::find_if_not(line.rbegin(), line.rend(), blank).base(), line.end());
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), blank));
    return line;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The Windows drivers' names for the ports of the common bridges, so that a page script written
// for Windows finds its bridge here too.
struct DriverName {
    std::string_view linuxName;
    std::string_view windowsName;
};
constexpr DriverName WindowsDriverNames[] = {{"cp210x", "Silabser"},
                                             {"ftdi_sio", "VCP"},
                                             {"pl2303", "ProlificSerial"},
                                             {"cdc_acm", "USBSER"}};

std::string windowsDriverName(const std::string& linuxName) {
    for (const DriverName& d : WindowsDriverNames) {
        if (d.linuxName == linuxName) {
            return std::string(d.windowsName);
        }
    }
    return linuxName;
}

// A serial core port without a UART behind it reports type 0 (unknown).
bool hasNoUart(const fs::path& tty) {
    std::ifstream in(tty / "type");
    int type = -1;
    return (in >> type) && type == 0;
}

// The tty's device, then up through the interface to the USB device, which alone has the
// vendor and product ids; its directory's name is the bus and port chain.
UsbBridge bridgeOfTty(const fs::path& tty) {
    std::error_code error;
    fs::path device = fs::canonical(tty / "device", error);
    for (int depth = 0; depth < 4 && !error && device.has_relative_path(); ++depth) {
        if (fs::exists(device / "idVendor", error)) {
            return {lowerCase(attribute(device, "idVendor")),
                    lowerCase(attribute(device, "idProduct")), attribute(device, "serial"),
                    device.filename().string()};
        }
        device = device.parent_path();
    }
    return {};
}

std::string groupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? std::string(entry->gr_name) : std::to_string(gid);
}

// By the effective ids, as the open would be checked; a denial on the way to the node (no
// search right on a folder) leaves the group unknown.
PortAccess accessOfPath(const std::string& devicePath) {
    PortAccess access;
    access.devicePath = devicePath;
    if (devicePath.empty()) {
        access.problem = "no device";
        return access;
    }
    if (faccessat(AT_FDCWD, devicePath.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
        access.kind = PortAccess::Kind::Granted;
        return access;
    }
    const int error = errno;
    if (error != EACCES && error != EPERM) {
        access.problem = std::strerror(error);
        return access;
    }
    access.kind = PortAccess::Kind::Denied;
    access.problem = "permission denied";
    struct stat node {};
    if (stat(devicePath.c_str(), &node) == 0) {
        access.group = groupName(node.st_gid);
    }
    return access;
}

struct Tty {
    std::string prefix;  // "ttyUSB"
    unsigned number = 0;
    PortInfo info;
};

// The pseudo-terminal multiplexer every master is opened from, and the majors of the slaves.
constexpr unsigned PtmxMajor = 5;
constexpr unsigned PtmxMinor = 2;
constexpr unsigned FirstSlaveMajor = 136;
constexpr unsigned SlaveMajors = 8;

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
    return static_cast<long>((devMajor - FirstSlaveMajor) * 256 + minor(device));
}

// The slave number a master descriptor belongs to, from its descriptor information.
long masterIndex(const std::string& process, const std::string& descriptor) {
    std::ifstream info(process + "/fdinfo/" + descriptor);
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("tty-index:", 0) == 0) {
            return std::strtol(line.c_str() + 10, nullptr, 10);
        }
    }
    return -1;
}

// The program file a process runs, empty where the system does not show it (another user's).
std::string programOf(const std::string& process) {
    char path[PATH_MAX] = {};
    const ssize_t length = readlink((process + "/exe").c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string commandOf(const std::string& process) {
    std::ifstream comm(process + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool isNumber(const char* text) {
    return *text != '\0' && std::all_of(text, text + std::char_traits<char>::length(text),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

// One device whose holders are searched for.
struct Target {
    struct stat node {};
    long slave = -1;
    std::vector<long> lockers;
    std::vector<Holder> holders;
};

// The processes holding an flock on a target's node, as /proc/locks lists them (file system
// device in hex, inode in decimal). The serial component locks every port it opens, and so do
// programs that co-operate the same way; the lock shows even another user's process.
void findLockers(std::vector<Target>& targets) {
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
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &fsMajor, &fsMinor, &inode) != 3) {
            continue;
        }
        for (Target& target : targets) {
            if (fsMajor == major(target.node.st_dev) && fsMinor == minor(target.node.st_dev) &&
                inode == target.node.st_ino) {
                target.lockers.push_back(pid);
            }
        }
    }
}

// One walk over /proc for every target: the walk, not the number of ports, is what costs.
void findHolders(std::vector<Target>& targets) {
    if (targets.empty()) {
        return;
    }
    findLockers(targets);
    const dev_t ptmx = makedev(PtmxMajor, PtmxMinor);
    const pid_t self = getpid();
    const std::string ownProgram = programOf("/proc/self");
    const Dir proc(opendir("/proc"));
    if (!proc) {
        return;
    }
    while (const dirent* entry = readdir(proc.get())) {
        if (!isNumber(entry->d_name)) {
            continue;
        }
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid == self) {
            continue;
        }
        const std::string process = std::string("/proc/") + entry->d_name;
        std::vector<bool> holds(targets.size(), false);
        std::vector<bool> isDevice(targets.size(), false);
        // This program locks every port it opens, so its other processes (a station's workers)
        // are found by their locks; reading their descriptors would make every worker's search
        // grow with the number of workers. A process whose program the system does not show
        // has no descriptors to see either: a kernel thread (most of the entries), another
        // user's process, one that has just ended.
        const std::string program = programOf(process);
        const bool walk = !program.empty() && program != ownProgram;
        if (const Dir fds(walk ? opendir((process + "/fd").c_str()) : nullptr); fds) {
            while (const dirent* fd = readdir(fds.get())) {
                if (!isNumber(fd->d_name)) {
                    continue;
                }
                // Only device nodes matter; looking at anything else could wait on a network
                // file.
                char link[64] = {};
                const std::string fdPath = process + "/fd/" + fd->d_name;
                const ssize_t length = readlink(fdPath.c_str(), link, sizeof link - 1);
                if (length <= 5 || std::string_view(link, 5) != "/dev/") {
                    continue;
                }
                struct stat node {};
                if (stat(fdPath.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) {
                    continue;
                }
                for (std::size_t i = 0; i < targets.size(); ++i) {
                    if (node.st_rdev == targets[i].node.st_rdev) {
                        holds[i] = true;
                    } else if (targets[i].slave >= 0 && node.st_rdev == ptmx &&
                               masterIndex(process, fd->d_name) == targets[i].slave) {
                        isDevice[i] = true;
                    }
                }
            }
        }
        for (std::size_t i = 0; i < targets.size(); ++i) {
            Target& target = targets[i];
            const bool locked = std::find(target.lockers.begin(), target.lockers.end(), pid) !=
                                target.lockers.end();
            if (locked || (holds[i] && !isDevice[i])) {
                target.holders.push_back({pid, commandOf(process)});
            }
        }
    }
    for (Target& target : targets) {
        std::sort(target.holders.begin(), target.holders.end(),
                  [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
    }
}

// The targets for the devices at `paths`; a path that is no character device holds no place.
std::vector<Target> targetsOf(const std::vector<std::string>& paths,
                              std::vector<std::size_t>& placeOf) {
    std::vector<Target> targets;
    placeOf.assign(paths.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Target target;
        if (stat(paths[i].c_str(), &target.node) != 0 || !S_ISCHR(target.node.st_mode)) {
            continue;
        }
        target.slave = slaveIndex(target.node.st_rdev);
        placeOf[i] = targets.size();
        targets.push_back(std::move(target));
    }
    return targets;
}

}  // namespace

std::vector<PortInfo> listPorts(Holders holders) {
    std::vector<Tty> found;
    std::error_code error;
    for (fs::directory_iterator item(sysfsRoot() / "class" / "tty", error), end;
         !error && item != end; item.increment(error)) {
        const fs::path tty = item->path();
        const std::string name = tty.filename().string();
        const std::string comName = portnames::comNameOfTty(name);
        std::error_code missing;
        if (comName.empty() || !fs::exists(tty / "device", missing) || hasNoUart(tty)) {
            continue;
        }
        // Every name with a COM name is letters followed by its number.
        const std::size_t digits = name.find_first_of("0123456789");
        Tty entry;
        entry.prefix = name.substr(0, digits);
        entry.number = static_cast<unsigned>(std::stoul(name.substr(digits)));
        PortInfo& port = entry.info;
        std::error_code noDriver;
        const fs::path driver = fs::read_symlink(tty / "device" / "driver", noDriver);
        if (!noDriver && !driver.filename().empty()) {
            port.kernelName = "\\Device\\" + windowsDriverName(driver.filename().string()) +
                              std::to_string(entry.number);
        }
        port.comName = comName;
        port.bridge = bridgeOfTty(tty);
        PortAccess access = accessOfPath(portnames::devicePath(portnames::comNumber(comName)));
        port.devicePath = std::move(access.devicePath);
        port.accessible = access.granted();
        port.accessProblem = std::move(access.problem);
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(), [](const Tty& a, const Tty& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.number < b.number;
    });
    std::vector<PortInfo> ports;
    ports.reserve(found.size());
    for (Tty& tty : found) {
        ports.push_back(std::move(tty.info));
    }
    if (holders == Holders::Find) {
        std::vector<std::string> paths;
        for (const PortInfo& port : ports) {
            paths.push_back(port.devicePath);
        }
        std::vector<std::size_t> placeOf;
        std::vector<Target> targets = targetsOf(paths, placeOf);
        findHolders(targets);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (placeOf[i] < targets.size()) {
                ports[i].holders = std::move(targets[placeOf[i]].holders);
            }
        }
    }
    return ports;
}

PortAccess accessOf(std::string_view comName) {
    return accessOfPath(portnames::devicePath(portnames::comNumber(comName)));
}

std::vector<Holder> holdersOf(const std::string& devicePath) {
    return std::move(holdersOfEach({devicePath}).front());
}

std::vector<std::vector<Holder>> holdersOfEach(const std::vector<std::string>& devicePaths) {
    std::vector<std::size_t> placeOf;
    std::vector<Target> targets = targetsOf(devicePaths, placeOf);
    findHolders(targets);
    std::vector<std::vector<Holder>> holders(devicePaths.size());
    for (std::size_t i = 0; i < devicePaths.size(); ++i) {
        if (placeOf[i] < targets.size()) {
            holders[i] = std::move(targets[placeOf[i]].holders);
        }
    }
    return holders;
}

std::vector<SerialPort> listSerialPorts() {
    std::vector<SerialPort> ports;
    for (PortInfo& port : listPorts()) {
        ports.push_back({std::move(port.comName), std::move(port.bridge)});
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) {
        return portnames::comNumber(a.comName) < portnames::comNumber(b.comName);
    });
    return ports;
}

}  // namespace serialports
