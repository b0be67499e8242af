#include "PortDiagnosis.h"

#include <windows.h>

#include <string>
#include <vector>

#include "PortNames.h"
#include "WideText_win32.h"

namespace {

// The target of the DOS device name ("\Device\Serial0") into `target`, read from the object
// manager without opening the port. ERROR_SUCCESS, or why the name has none.
DWORD dosDeviceTarget(int number, std::string& target) {
    // The "\\.\" prefix is only for opening; the device name itself is plain "COMn" for every
    // number, COM10 and above too.
    const std::wstring name = L"COM" + std::to_wstring(number);
    std::vector<wchar_t> buffer(1024);
    while (QueryDosDeviceW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())) == 0) {
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 65536) {
            return error;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The list may hold several targets; the first is the one in use.
    target = platform::toUtf8(buffer.data());
    return ERROR_SUCCESS;
}

// The system's text for an error code, on one line, with the code.
std::string systemText(int error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? platform::toUtf8(buffer) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return (text.empty() ? std::string("system error") : text) + ", error " + std::to_string(error);
}

}  // namespace

// Whether another program holds the port, or this user may not open it, only an open would
// tell. Those ports pass here as Kind::None, and the worker's failed open reports them, as on
// POSIX for a holder that takes no lock.
PortProblem diagnosePort(const std::string& comName) {
    PortProblem problem;
    const int number = portnames::comNumberOfDeviceName(comName);
    // Any other failure of the query says nothing about the port; the open will tell.
    if (number == 0 || dosDeviceTarget(number, problem.devicePath) == ERROR_FILE_NOT_FOUND) {
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message = comName + ": no such port (no device of that name on this system)";
    }
    return problem;
}

std::string openFailure(const std::string& comName, int systemError) {
    // A COM port opens for one program only; the others get access denied.
    if (systemError == ERROR_ACCESS_DENIED || systemError == ERROR_SHARING_VIOLATION) {
        return comName + ": in use by another program (" + systemText(systemError) +
               "); end it and try again";
    }
    if (systemError == ERROR_FILE_NOT_FOUND || systemError == ERROR_PATH_NOT_FOUND) {
        return comName + ": no such port (" + systemText(systemError) + ")";
    }
    return comName + ": the port did not open (" + systemText(systemError) + ")";
}

std::string portFailure(const std::string& comName, int systemError) {
    if (systemError == ERROR_TIMEOUT) {
        return comName + ": the device stopped taking bytes (a write timed out)";
    }
    return comName + ": the port failed during the update (" + systemText(systemError) + ")";
}
