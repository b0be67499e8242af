#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class VersionPlatform { Unknown, Windows9x, WindowsNT };

// The operating system's version as Windows reports it to a program whose manifest names no
// supported systems (later versions report 6.2). On other systems it reads as that newest
// reported version, so that a check against the version table passes there.
struct OsVersion {
    VersionPlatform platform = VersionPlatform::Unknown;  // also when the query failed
    unsigned majorVersion = 0;
    unsigned minorVersion = 0;
    std::string servicePack;  // the 9x line keeps its edition letter here (" A " for 98 SE)
};

OsVersion osVersion();

// Code of `version` in the version table: 0 unknown (also 5.2 and anything not listed),
// 1 Win95, 2 Win98, 3 Win98SE, 4 WinMe, 5 WinNT, 6 Win2K, 7 WinXP, 8 WinVista, 9 Win7, 10 Win8.
int windowsVersionCode(const OsVersion& version);

// Whether the machine's native processor architecture is x64, whatever this program was built
// for.
bool nativeMachineIsX64();

// Whether the caller's token has the built-in Administrators group enabled; elsewhere whether
// the effective user is root. Throws std::system_error when Windows cannot build the group's
// identifier; a failed membership query counts as not a member.
bool userIsAdministrator();

// Whether the process runs with an elevated token (before Vista: userIsAdministrator); elsewhere
// whether the effective user is root. Failed token queries count as not elevated.
bool processIsElevated();

// Ends this process at once with `exitCode`: no clean-up, no destructors, no buffers flushed.
// Where exit codes have 8 bits, 0..255 stay as they are and any other code becomes 31, so that
// no failure can read as success once cut.
[[noreturn]] void endProcessNow(std::uint32_t exitCode);

// Windows only: the ANSI code page Windows gives a program whose manifest asks for none, as the
// wizard's does: the page of the system's language for programs without Unicode, or 65001 when
// the system setting "Use Unicode UTF-8" is on. Whatever this program's manifest asks for: the
// command line's asks for UTF-8 and tells from this what the wizard will read.
unsigned systemAnsiCodePage();

// Windows only: `bytes` read in systemAnsiCodePage(), as UTF-16.
std::wstring ansiText(std::string_view bytes);

// The program's arguments from number 0, the program's own path, in UTF-8. On Windows they come
// from the process's wide command line and `argc`/`argv` are not used.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace platform
