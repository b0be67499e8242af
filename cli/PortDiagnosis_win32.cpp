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
