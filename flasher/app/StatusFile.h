#pragma once

#include <filesystem>
#include <functional>

#include "ResultTexts.h"

// Creates or truncates `file` and writes `text` without a line ending; true when all of it was
// written. A file left incomplete is removed, so that no reader takes a part for the result.
bool WriteStatusFile(const std::filesystem::path& file, const char* text);

// Writes "status.dat" in the current directory. Where that folder takes no file from this program
// (a folder guard that allows programs one by one may refuse the flasher and allow the wizard),
// the result goes into the folder `fallback` names, asked only then; the wizard looks there when
// the folder it started the flasher in has no result. A result that can be written nowhere is not
// reported: the run goes on as before.
void WriteStatus(const char* text, const std::function<std::filesystem::path()>& fallback = {});
