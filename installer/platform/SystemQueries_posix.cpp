/*
 * Answers the system queries from uname and the effective user id, with a fixed version in place
 * of a real one.
 */
#include "SystemQueries.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

namespace platform {

OsVersion osVersion() {
    return OsVersion{VersionPlatform::WindowsNT, 6, 2, {}};
}

bool nativeMachineIsX64() {
    utsname name{};
    return uname(&name) == 0 && std::strcmp(name.machine, "x86_64") == 0;
}

bool userIsAdministrator() {
    return geteuid() == 0;
}

bool processIsElevated() {
    return geteuid() == 0;
}

void endProcessNow(std::uint32_t exitCode) {
    // An exit status keeps its low 8 bits: 256 would be cut to 0.
    _exit(exitCode <= 255 ? static_cast<int>(exitCode) : 31);
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
