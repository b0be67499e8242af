#include "PortDiagnosis.h"

#include <windows.h>

#include <string>
#include <vector>

#include "PortNames.h"
#include "WideText_win32.h"

namespace {

// The target of the DOS device name ("\Device\Serial0"), read from the object manager: the
// port is not opened. Empty with the error code when the name has no device.
std::string dosDeviceTarget(int number, DWORD& error) {
    // The "\\.\" prefix is only for opening; the device name itself is plain "COMn" for every
    // number, COM10 and above too.
    const std::wstring name = L"COM" + std::to_wstring(number);
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        const DWORD length =
            QueryDosDeviceW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length != 0) {
            break;
        }
        error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 65536) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    error = ERROR_SUCCESS;
    // The list may hold several targets; the first is the one in use.
    return platform::toUtf8(buffer.data());
}

}  // namespace

// Whether another program holds the port, or this user may not open it, only an open would
// tell. Those ports pass here as Kind::None, and the worker's failed open reports them, as on
// POSIX for a holder that takes no lock.
PortProblem diagnosePort(const std::string& comName) {
    PortProblem problem;
    const int number = portnames::comNumberOfDeviceName(comName);
    DWORD error = ERROR_FILE_NOT_FOUND;
    if (number != 0) {
        problem.devicePath = dosDeviceTarget(number, error);
    }
    // Any other failure of the query says nothing about the port; the open will tell.
    if (error == ERROR_FILE_NOT_FOUND) {
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message = comName + ": no such port (no device of that name on this system)";
    }
    return problem;
}
