#pragma once

// Where the kit's Debian package installs the kit folder: the wizard, its page script and the
// bridge access script, under the kit's name from its description (kit/CMakeLists.txt and the
// launcher name the same folder).
inline constexpr const char* InstalledKitFolder = "/usr/lib/" TINDRA_KIT_NAME;
