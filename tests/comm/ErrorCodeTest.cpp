/*
 * Checks which error code a failed call leaves in the serial component and that failing has no
 * other effect. A table lists the calls with the port to use, whether to open it first and the
 * expected code; one parameterised test runs them all. Two further tests cover what the table
 * cannot: a code that outlives a later success, and a port already held by another component.
 */
#include "Norvcomm.h"
#include "PtyPort.h"
#include "SerialDevice.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include <fstream>
#include <functional>
#include <string>

namespace {

struct ErrorCase {
    const char* what;
    const char* port;  // set before the call
    // True also for the reads with bad arguments: on a closed port they would fail for that reason
    // and leave 8 instead of 0.
    bool openFirst;
    std::function<bool(TNorvComm&)> call;
    // 0 stands for calls that return false without leaving a code, so the return value is the only
    // sign of those failures.
    std::uint8_t code;  // left for GetLastError; 0: none
};

// GoogleTest finds this by argument type and uses it to print the parameter; otherwise it would
// dump the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.what;
}

std::uint8_t buffer[16];

// Every call here fails; the table says which code it leaves.
const ErrorCase errorCases[] = {
    {"second open", "COM3", true, [](TNorvComm& c) { return c.OpenComm(); }, 1},
    {"port without a device", "COM200", false, [](TNorvComm& c) { return c.OpenComm(); }, 2},
    {"dangling link", "COM4", false, [](TNorvComm& c) { return c.OpenComm(); }, 2},
    {"not a terminal", "COM5", false, [](TNorvComm& c) { return c.OpenComm(); }, 2},
    {"close when closed", "COM3", false, [](TNorvComm& c) { return c.CloseComm(); }, 7},
    {"write when closed", "COM3", false, [](TNorvComm& c) { return c.WriteComm(buffer, 1); }, 8},
    {"flush when closed", "COM3", false, [](TNorvComm& c) { return c.FlushWriteBuffer(); }, 8},
    {"read when closed", "COM3", false, [](TNorvComm& c) { return c.ReadComm(buffer, 1); }, 8},
    {"wait for transmission when closed", "COM3", false,
     [](TNorvComm& c) { return c.WaitForEndOfTransmission(0); }, 8},
    {"read of no bytes", "COM3", true, [](TNorvComm& c) { return c.ReadComm(buffer, 0); }, 0},
    {"read into no buffer", "COM3", true, [](TNorvComm& c) { return c.ReadComm(nullptr, 4); }, 0},
    {"break when closed", "COM3", false, [](TNorvComm& c) { return c.SetBreak(); }, 0},
    {"clear break when closed", "COM3", false, [](TNorvComm& c) { return c.ClearBreak(); }, 0},
    {"escape when closed", "COM3", false,
     [](TNorvComm& c) { return c.EscapeComm(SerialDevice::SetDtr); }, 0},
};

class CommErrorCode : public ::testing::TestWithParam<ErrorCase> {};

// Sets up every port the table names, whichever case runs: 3 is a working terminal, 4 a link to
// nothing, 5 a link to an ordinary file. COM200 gets no link.
TEST_P(CommErrorCode, FailsAndLeavesItsCodeOnce) {
    const ErrorCase& c = GetParam();
    PtyPort port(3);
    linkPort(4, portDirectory() + "/nothing-here");
    const std::string plainFile = portDirectory() + "/plain-file";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is linked.
    std::ofstream(plainFile).put('x');
    linkPort(5, plainFile);

    TNorvComm comm;
    comm.SetPortNumber(c.port);
    if (c.openFirst) {
        ASSERT_TRUE(comm.OpenComm());
    }
    EXPECT_FALSE(c.call(comm));
    EXPECT_EQ(comm.GetLastError(), c.code);
    // Reading the code clears it, so a caller that needs it twice has to keep it.
    EXPECT_EQ(comm.GetLastError(), 0) << "GetLastError resets the code";
    // A failure never changes whether the port is open, nor arms a read.
    EXPECT_EQ(comm.GetOpenState(), c.openFirst);
    EXPECT_FALSE(comm.GetReadState());
    if (!c.openFirst) {
        // The receive thread comes with a successful open, so a port that was never opened has
        // none.
        EXPECT_EQ(comm.receiveThread(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, CommErrorCode, ::testing::ValuesIn(errorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique: "second open" becomes
                             // "second_open".
                             std::string name = info.param.what;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// The failed close leaves 7 and the open that follows does not clear it. A code therefore says
// nothing about the latest call unless that call returned false. The table's tests are registered
// with the prefix "Codes/", so this plain TEST can share their suite name.
TEST(CommErrorCode, SuccessDoesNotResetTheCode) {
    PtyPort port(3);
    TNorvComm comm;
    comm.SetPortNumber(port.name());
    EXPECT_FALSE(comm.CloseComm());
    ASSERT_TRUE(comm.OpenComm());
    EXPECT_EQ(comm.GetLastError(), 7);
}

TEST(CommErrorCode, PortHeldByAnotherOpenerFailsUntilItIsClosed) {
    PtyPort port(3);
    TNorvComm holder;
    TNorvComm second;
    holder.SetPortNumber(port.name());
    second.SetPortNumber(port.name());
    ASSERT_TRUE(holder.OpenComm());

    EXPECT_FALSE(second.OpenComm());
    // The same code as for a port without a device; a caller cannot tell the two apart by it.
    EXPECT_EQ(second.GetLastError(), 2);
    EXPECT_FALSE(second.GetOpenState());

    // The holder's port keeps working.
    const std::uint8_t probe[] = {0x81};
    EXPECT_TRUE(holder.WriteComm(probe, 1));
    EXPECT_EQ(port.receive(1), "\x81");

    ASSERT_TRUE(holder.CloseComm());
    EXPECT_TRUE(second.OpenComm());
}

}  // namespace
