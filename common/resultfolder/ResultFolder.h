#pragma once

#include <QString>

#include <filesystem>

// The user's own folder for the flasher's runs and results (made when missing):
// "tindra-kit/flasher" in the user's local application data. The wizard runs the flasher there
// when the kit folder takes no files from it, and the flasher leaves its result there when the
// folder it runs in takes none from the flasher; the wizard looks in both places. Empty when the
// folder cannot be made.
QString PerUserFlasherFolder();

// A folder name as the standard library's file calls take it on this system (wide on Windows,
// the file system's bytes elsewhere).
std::filesystem::path NativePath(const QString& name);
