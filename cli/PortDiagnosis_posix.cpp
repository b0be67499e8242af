/*
 * Finds out why a serial port cannot be used, first from its node and access rights, then from the
 * processes that hold it open, and words the reason as one line for the user. diagnosePorts()
 * passes each name through accessProblem() and then searches once for the holders of the ports
 * that passed. openFailure() starts from an errno and goes back to diagnosePort() for the errors
 * that a diagnosis may explain better. Nothing is kept between calls.
 */
#include "PortDiagnosis.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "InstalledKit.h"
#include "SerialPorts.h"

namespace {

// The verb follows the commas that diagnosePorts() puts between holders: "process 12 foo" gives
// "has", "process 12 foo, process 15 bar" gives "have".
std::string inUse(const std::string& comName, const std::string& holders,
                  const std::string& devicePath) {
    return comName + ": in use by another program (" + holders + " " +
           (holders.find(',') == std::string::npos ? "has " : "have ") + devicePath +
           " open); end it and try again";
}

std::string processText(long pid, const std::string& command) {
    return "process " + std::to_string(pid) + (command.empty() ? std::string() : " " + command);
}

// What the port's node and this user's rights say; the holders are searched apart.
PortProblem accessProblem(const std::string& comName) {
    PortProblem problem;
    const serialports::PortAccess access = serialports::accessOf(comName);
    problem.devicePath = access.devicePath;
    if (problem.devicePath.empty()) {
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message = comName + ": no such port (no device of that name on this system)";
        return problem;
    }
    if (access.kind == serialports::PortAccess::Kind::NoDevice) {
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message =
            comName + ": no such port (" + problem.devicePath + ": " + access.problem + ")";
        return problem;
    }
    // The update talks to a terminal: a COMn link to anything else is no port of ours, whatever
    // its rights.
    struct stat node {};
    // stat() follows links, so the mode is the target's. When stat() fails, the port is not
    // refused here and the access kind below decides.
    if (stat(problem.devicePath.c_str(), &node) == 0 && !S_ISCHR(node.st_mode)) {
        problem.kind = PortProblem::Kind::NoSuchPort;
        problem.message =
            comName + ": no such port (" + problem.devicePath + " is not a serial device)";
        return problem;
    }
    // Comes after the node's type, so that a link to a plain file is not reported as a matter of
    // rights for the user to fix.
    if (access.kind == serialports::PortAccess::Kind::Denied) {
        problem.kind = PortProblem::Kind::PermissionDenied;
        if (access.group.empty()) {
            problem.message = comName + ": permission denied (this user may not reach " +
                              problem.devicePath + ")";
            return problem;
        }
        problem.message = comName + ": permission denied (this user may not read and write " +
                          problem.devicePath + ", group " + access.group +
                          "). Fix: add the user to that group (sudo usermod -aG " + access.group +
                          " $USER, then log in again), or run the kit's bridge access script " +
                          InstalledKitFolder + "/usb-bridge-access.sh";
    }
    return problem;
}

}  // namespace

PortProblem diagnosePort(const std::string& comName) {
    return diagnosePorts({comName}).front();
}

std::vector<PortProblem> diagnosePorts(const std::vector<std::string>& comNames) {
    std::vector<PortProblem> problems;
    std::vector<std::string> usable;
    for (const std::string& comName : comNames) {
        problems.push_back(accessProblem(comName));
        if (problems.back().kind == PortProblem::Kind::None) {
            usable.push_back(problems.back().devicePath);
        }
    }
    const std::vector<std::vector<serialports::Holder>> holders =
        serialports::holdersOfEach(usable);
    // `next` counts the usable ports only, `i` all names. With COM1 missing and COM2 and COM3
    // usable, holders[0] belongs to COM2 (i = 1) and holders[1] to COM3 (i = 2).
    std::size_t next = 0;
    for (std::size_t i = 0; i < comNames.size(); ++i) {
        PortProblem& problem = problems[i];
        if (problem.kind != PortProblem::Kind::None) {
            continue;
        }
        // Moves on even when nobody holds the port, since a free port has its own, empty entry.
        const std::vector<serialports::Holder>& held = holders[next++];
        if (held.empty()) {
            continue;
        }
        std::string names;
        for (const serialports::Holder& holder : held) {
            names += (names.empty() ? "" : ", ") + processText(holder.pid, holder.command);
        }
        problem.kind = PortProblem::Kind::Held;
        problem.message = inUse(comNames[i], names, problem.devicePath);
    }
    return problems;
}

std::string openFailure(const std::string& comName, int systemError) {
    if (systemError == EBUSY) {
        // Run for the holder's name alone: a finding of another kind would not explain EBUSY and
        // is passed over.
        const PortProblem problem = diagnosePort(comName);
        if (problem.kind == PortProblem::Kind::Held) {
            return problem.message;
        }
        return comName + ": in use by another program (of another user, which this user " +
               "cannot see)";
    }
    // The diagnosis looks at the port after the open has failed, so it may find nothing wrong by
    // then; the system's own text is used in that case.
    if (systemError == EACCES || systemError == ENOENT) {
        const PortProblem problem = diagnosePort(comName);
        if (problem.kind != PortProblem::Kind::None) {
            return problem.message;
        }
    }
    return comName + ": the port did not open (" + std::strerror(systemError) + ")";
}

std::string portFailure(const std::string& comName, int systemError) {
    if (systemError == ETIMEDOUT) {
        return comName + ": the device stopped taking bytes (a write timed out)";
    }
    return comName + ": the port failed during the update (" + std::strerror(systemError) + ")";
}
