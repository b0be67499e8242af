#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits the argument part of a command line (everything after the program's name) the way
// Windows programs split theirs, so that a parameter text means the same on every system:
// - blanks and tabs outside double quotes separate arguments;
// - a double quote toggles quoting, and a quoted run may sit inside an argument (a"b c"d is one
//   argument, ab cd); "" outside quotes is an empty argument;
// - inside a quoted run, "" stands for one literal quote and the run goes on;
// - 2n backslashes before a quote become n backslashes and the quote acts as above; 2n+1
//   backslashes before a quote become n backslashes and a literal quote; backslashes anywhere
//   else are kept as they are.
std::vector<std::string> splitArguments(std::string_view text);

}  // namespace platform
