/*
 * Opens a serial port, switches on a table of line settings in its DCB, closes it, then opens it
 * again to see which of them are still there. One table drives both halves: each row can write its
 * setting into a DCB and later test for it in another, so the two passes can't drift apart. The
 * open, change, close, reopen order matters because the port is opened unshared. A Windows call
 * that fails ends the run with a text in the result and both lists empty.
 */
#include "AnotherProgram.h"

#include <windows.h>

#include <functional>

namespace {

struct Field {
    const char* name;
    std::function<void(DCB&)> leave;
    std::function<bool(const DCB&)> isAsLeft;
};

// The lambdas capture the two characters by value, so the returned table stays usable after this
// call. The checks cast back to uint8_t because char may be signed: 0x91 would be stored as -111
// and would not equal 145 if compared directly.
std::vector<Field> hostileFields(std::uint8_t xon, std::uint8_t xoff) {
    return {
        {"software flow control out (fOutX)", [](DCB& d) { d.fOutX = TRUE; },
         [](const DCB& d) { return d.fOutX != 0; }},
        {"software flow control in (fInX)", [](DCB& d) { d.fInX = TRUE; },
         [](const DCB& d) { return d.fInX != 0; }},
        {"XON character", [xon](DCB& d) { d.XonChar = static_cast<char>(xon); },
         [xon](const DCB& d) { return static_cast<std::uint8_t>(d.XonChar) == xon; }},
        {"XOFF character", [xoff](DCB& d) { d.XoffChar = static_cast<char>(xoff); },
         [xoff](const DCB& d) { return static_cast<std::uint8_t>(d.XoffChar) == xoff; }},
        {"CTS output flow control (fOutxCtsFlow)", [](DCB& d) { d.fOutxCtsFlow = TRUE; },
         [](const DCB& d) { return d.fOutxCtsFlow != 0; }},
        {"RTS handshake (fRtsControl)", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; },
         [](const DCB& d) { return d.fRtsControl == RTS_CONTROL_HANDSHAKE; }},
        {"DSR output flow control (fOutxDsrFlow)", [](DCB& d) { d.fOutxDsrFlow = TRUE; },
         [](const DCB& d) { return d.fOutxDsrFlow != 0; }},
        {"DTR handshake (fDtrControl)", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; },
         [](const DCB& d) { return d.fDtrControl == DTR_CONTROL_HANDSHAKE; }},
        {"DSR sensitivity (fDsrSensitivity)", [](DCB& d) { d.fDsrSensitivity = TRUE; },
         [](const DCB& d) { return d.fDsrSensitivity != 0; }},
        {"NUL stripping (fNull)", [](DCB& d) { d.fNull = TRUE; },
         [](const DCB& d) { return d.fNull != 0; }},
        {"error character (fErrorChar)",
         [](DCB& d) {
             d.fErrorChar = TRUE;
             d.ErrorChar = '?';
         },
         [](const DCB& d) { return d.fErrorChar != 0; }},
        {"abort on error (fAbortOnError)", [](DCB& d) { d.fAbortOnError = TRUE; },
         [](const DCB& d) { return d.fAbortOnError != 0; }},
        {"parity checking (fParity)",
         [](DCB& d) {
             // The check looks at fParity alone, so a changed Parity value would not move this row
             // to the dropped list.
             d.fParity = TRUE;
             d.Parity = EVENPARITY;
         },
         [](const DCB& d) { return d.fParity != 0; }},
    };
}

// COM10 and above open only with the device prefix, so COM12 becomes \\.\COM12; a name that
// already has it passes unchanged. Share mode 0 makes the open exclusive.
HANDLE openPort(const std::string& comName) {
    const std::string device = comName.rfind("\\\\.\\", 0) == 0 ? comName : "\\\\.\\" + comName;
    return CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

std::string lastError(const char* call) {
    return std::string(call) + " failed with " + std::to_string(GetLastError());
}

}  // namespace

LeftBehind leaveHostileLineSettings(const std::string& comName, std::uint8_t xonChar,
                                    std::uint8_t xoffChar) {
    LeftBehind left;
    const std::vector<Field> fields = hostileFields(xonChar, xoffChar);
    HANDLE port = openPort(comName);
    if (port == INVALID_HANDLE_VALUE) {
        left.failure = lastError("the other program's open");
        return left;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starting from the current settings leaves everything outside the table, such as the baud
    // rate, as it was.
    bool done = GetCommState(port, &dcb) != 0;
    if (done) {
        for (const Field& field : fields) {
            field.leave(dcb);
        }
        done = SetCommState(port, &dcb) != 0;
    }
    if (!done) {
        // Taken before CloseHandle, which may overwrite the thread's last error.
        left.failure = lastError("the other program's line settings");
    }
    CloseHandle(port);
    if (!done) {
        return left;
    }

    // What the next opener finds.
    port = openPort(comName);
    if (port == INVALID_HANDLE_VALUE) {
        left.failure = lastError("the open after the other program");
        return left;
    }
    DCB found{};
    found.DCBlength = sizeof found;
    const bool read = GetCommState(port, &found) != 0;
    if (!read) {
        left.failure = lastError("reading the settings left");
    }
    CloseHandle(port);
    if (!read) {
        return left;
    }
    // A setting that was already on before the first open also counts as kept.
    for (const Field& field : fields) {
        (field.isAsLeft(found) ? left.kept : left.dropped).push_back(field.name);
    }
    return left;
}

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

// The failure text is not included: after a failed run both lines read "none", so check that field
// first.
std::string describe(const LeftBehind& left) {
    return "left by the other program and found by the next opener: " + joined(left.kept) +
           "\ndropped by the system: " + joined(left.dropped) + "\n";
}
