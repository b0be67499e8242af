#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to and from the UTF-16 of the wide Windows calls.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace platform
