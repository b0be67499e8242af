#pragma once

#include <windows.h>

// The calls from which the system's ANSI code page is told. Wine runs with the code page of its
// own locale and no UTF-8 system setting, so tests replace entries to script another system (the
// setting on, a Japanese system, a registry that cannot be read) and put them back after.
namespace platform::win32 {

struct CodePageCalls {
    decltype(&GetACP) getAnsiCodePage = &GetACP;
    decltype(&QueryActCtxSettingsW) queryManifestSetting = &QueryActCtxSettingsW;
    decltype(&RegGetValueW) getRegistryValue = &RegGetValueW;
    decltype(&GetLocaleInfoW) getLocaleInfo = &GetLocaleInfoW;
};

CodePageCalls& codePageCalls();

}  // namespace platform::win32
