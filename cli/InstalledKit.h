#pragma once

// Where the kit's Debian package installs the kit folder: the wizard, its page script and the
// bridge access script (kit/CMakeLists.txt and the launcher name the same folder).
inline constexpr const char* InstalledKitFolder = "/usr/lib/tindra-kit";
