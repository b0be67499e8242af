#include "PortDiagnosis.h"

#include <windows.h>

#include <string>

#include "SerialPorts.h"
#include "WideText_win32.h"

namespace {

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
    const serialports::PortAccess access = serialports::accessOf(comName);
    problem.devicePath = access.devicePath;
    if (access.kind == serialports::PortAccess::Kind::NoDevice) {
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message = comName + ": no such port (no device of that name on this system)";
    }
    return problem;
}

std::vector<PortProblem> diagnosePorts(const std::vector<std::string>& comNames) {
    std::vector<PortProblem> problems;
    for (const std::string& comName : comNames) {
        problems.push_back(diagnosePort(comName));
    }
    return problems;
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
