// The command line's port check as Windows answers it, against ports whose terminal the native
// peer holds. The peer watches that terminal and tells whether anything opened it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Peer.h"
#include "PortDiagnosis.h"

// Found by the test framework's printer beside the kind's own type.
void PrintTo(PortProblem::Kind kind, std::ostream* out) {
    static const char* const names[] = {"None", "NoSuchPort", "PermissionDenied", "Held"};
    *out << names[static_cast<int>(kind)];
}

namespace {

using Kind = PortProblem::Kind;

std::string port() {
    return runSetting("KIT_PORT", "COM21");
}

std::string prefixedPort() {
    return runSetting("KIT_PREFIXED_PORT", "\\\\.\\COM22");
}

// A COM name the system has no device of.
std::string missingPort() {
    return runSetting("KIT_MISSING_PORT", "COM23");
}

TEST(PortCheck, AnExistingPortPassesAndStaysClosed) {
    for (const std::string& name : {port(), prefixedPort()}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(askPeer("watch"), "ok");
        const PortProblem problem = diagnosePort(name);
        EXPECT_EQ(problem.kind, Kind::None) << problem.message;
        EXPECT_EQ(problem.message, "");
        EXPECT_NE(problem.devicePath, "") << "the device the name stands for";
        EXPECT_EQ(askPeer("unopened"), "ok");
    }
}

TEST(PortCheck, ANameWithoutADeviceIsNoSuchPort) {
    std::string lowerCase = port();
    for (char& c : lowerCase) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // The system knows "NUL" and lower-case COM names, but the serial component would not
    // open them, so neither may the check pass them.
    const std::string names[] = {
        missingPort(), "\\\\.\\" + missingPort(), "COM256", lowerCase, "COM0", "NUL", "LPT1", ""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const PortProblem problem = diagnosePort(name);
        EXPECT_EQ(problem.kind, Kind::NoSuchPort);
        EXPECT_EQ(problem.message, name + ": no such port (no device of that name on this system)");
    }
}

}  // namespace
