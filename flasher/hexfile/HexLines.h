#pragma once

#include <string>
#include <vector>

// The text of a HEX file as the flasher holds it: lines split at line feeds, a carriage return
// before the feed dropped, no line after a final line ending. A line is a C string there, so it
// ends at a zero byte.
std::vector<std::string> SplitHexLines(const std::string& text);
