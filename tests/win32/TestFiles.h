#pragma once

#include <filesystem>
#include <string>

// A program built beside this test program (the helpers the tests start).
std::filesystem::path besideThisProgram(const std::string& fileName);
