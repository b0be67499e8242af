#include "ChildProcess.h"

#include <windows.h>
// Need the types of windows.h.
#include <objbase.h>
#include <shellapi.h>

#include "WideText_win32.h"

namespace platform {

struct ChildProcess::Platform {
    // Null when the shell started the program without handing out a process (a document
    // opened in a running program): then there is nothing to wait for.
    HANDLE process = nullptr;
};

ChildProcess::ChildProcess(std::unique_ptr<Platform> platform) : p(std::move(platform)) {}

ChildProcess::~ChildProcess() {
    if (p->process != nullptr) {
        CloseHandle(p->process);
    }
}

bool ChildProcess::waitFor(std::chrono::milliseconds step) {
    if (p->process == nullptr) {
        return true;
    }
    const DWORD milliseconds = step.count() > 0 ? static_cast<DWORD>(step.count()) : 0;
    const DWORD waited = WaitForSingleObject(p->process, milliseconds);
    // A handle that cannot be waited on would otherwise keep the caller waiting forever.
    return waited != WAIT_TIMEOUT;
}

void ChildProcess::wait() {
    if (p->process != nullptr) {
        WaitForSingleObject(p->process, INFINITE);
    }
}

StartResult startProgram(const StartRequest& request) {
    const std::wstring file = toWide(request.file);
    const std::wstring parameters = toWide(request.parameters);
    const std::wstring folder = toWide(request.startFolder);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without NO_UI the shell reports a failed start in a message box of its own, and the
    // call returns only once somebody has closed it (and then with that box's error code, not
    // the start's). A failed start must return at once, with its reason and nothing shown.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    if (request.skipZoneCheck) {
        info.fMask |= SEE_MASK_NOZONECHECKS;
    }
    info.hwnd = reinterpret_cast<HWND>(request.ownerWindow);
    info.lpVerb = nullptr;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    // The shell may hand the start to extensions that need COM. The wizard's window thread has
    // it from Qt already, where this only counts it up and down; the elevated-task mode runs
    // before Qt and gets it here.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const bool started = ShellExecuteExW(&info) != 0;
    const DWORD error = started ? 0 : GetLastError();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    if (!started) {
        return StartResult{nullptr, error != 0 ? error : ERROR_GEN_FAILURE};
    }
    auto platform = std::make_unique<ChildProcess::Platform>();
    platform->process = info.hProcess;
    return StartResult{std::make_unique<ChildProcess>(std::move(platform)), 0};
}

bool setCurrentDirectory(const std::string& folder) {
    return !folder.empty() && SetCurrentDirectoryW(toWide(folder).c_str()) != 0;
}

}  // namespace platform
