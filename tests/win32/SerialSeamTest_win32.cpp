// What Windows answers and Wine does not, scripted through the seam of the Windows serial device
// (the system calls it makes through serialwin32::systemCalls()): a port another program holds,
// a line state with equal flow-control characters, a write its time-outs ended with fewer bytes,
// a driver that refuses a setting.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PortDiagnosis.h"
#include "SerialDevice.h"
#include "SerialDevice_win32.h"

namespace {

using serialwin32::SystemCalls;

// Puts the real calls back whatever the test did.
class ThroughTheSeam : public ::testing::Test {
protected:
    void TearDown() override { serialwin32::systemCalls() = SystemCalls{}; }
};

// A port opens as the null device, so that the calls after the open have a real handle.
HANDLE WINAPI openNullDevice(LPCSTR, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD flags,
                             HANDLE) {
    return CreateFileA("NUL", access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The state another program left: software flow control off, but both characters 0, and limits
// beyond any input queue.
BOOL WINAPI stateLeftBehind(HANDLE, LPDCB dcb) {
    *dcb = DCB{};
    dcb->DCBlength = sizeof(DCB);
    dcb->BaudRate = CBR_9600;
    dcb->ByteSize = 8;
    dcb->XonChar = 0;
    dcb->XoffChar = 0;
    dcb->XonLim = 65535;
    dcb->XoffLim = 65535;
    return TRUE;
}

std::vector<DCB> statesAsked;

// Windows's serial driver: refuses equal flow-control characters and limits beyond its input
// queue (4096 bytes until the queue sizes are set), whether flow control is on or not.
BOOL WINAPI setStateAsWindows(HANDLE, LPDCB dcb) {
    statesAsked.push_back(*dcb);
    if (dcb->XonChar == dcb->XoffChar || dcb->XonLim > 4096 || dcb->XoffLim > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

TEST_F(ThroughTheSeam, WindowsAcceptsTheLineStateWhateverTheLastProgramLeft) {
    SystemCalls& calls = serialwin32::systemCalls();
    calls.createFile = openNullDevice;
    calls.getCommState = stateLeftBehind;
    calls.setCommState = setStateAsWindows;
    statesAsked.clear();

    SerialDevice device;
    ASSERT_TRUE(device.open(5));
    EXPECT_EQ(device.configure({57600, 8, SerialDevice::Parity::None, SerialDevice::StopBits::One}),
              SerialDevice::ConfigureResult::Done);
    ASSERT_EQ(statesAsked.size(), 1u);
    const DCB& asked = statesAsked.front();
    EXPECT_EQ(asked.XonChar, 0x11);
    EXPECT_EQ(asked.XoffChar, 0x13);
    EXPECT_EQ(asked.XonLim, serialwin32::XonLimit);
    EXPECT_EQ(asked.XoffLim, serialwin32::XoffLimit);
    // Flow control itself stays off.
    EXPECT_FALSE(asked.fOutX);
    EXPECT_FALSE(asked.fInX);
}

HANDLE WINAPI heldByAnotherProgram(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                   HANDLE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

// Windows opens a COM port for one program only; the command line names the cause from the
// system's answer instead of guessing.
TEST_F(ThroughTheSeam, APortAnotherProgramHoldsIsNamedInUse) {
    serialwin32::systemCalls().createFile = heldByAnotherProgram;
    SerialDevice device;
    EXPECT_FALSE(device.open(5));
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.lastSystemError(), ERROR_ACCESS_DENIED);
    const std::string message = openFailure("COM5", device.lastSystemError());
    EXPECT_EQ(message.rfind("COM5: in use by another program (", 0), 0u) << message;
    EXPECT_NE(message.find("error 5)"), std::string::npos) << message;
}

// Windows ends a write that its time-outs cut short as done, with fewer bytes.
BOOL WINAPI writeCutShort(HANDLE, LPOVERLAPPED, LPDWORD transferred, BOOL) {
    *transferred = 100;
    return TRUE;
}

TEST_F(ThroughTheSeam, AWriteTheTimeOutsCutShortFails) {
    SystemCalls& calls = serialwin32::systemCalls();
    calls.createFile = openNullDevice;
    calls.getOverlappedResult = writeCutShort;
    SerialDevice device;
    ASSERT_TRUE(device.open(5));
    const std::vector<std::uint8_t> block(3600, 0x55);
    EXPECT_FALSE(device.write(block.data(), block.size()));
    EXPECT_EQ(device.lastSystemError(), ERROR_TIMEOUT);
    EXPECT_EQ(portFailure("COM5", device.lastSystemError()),
              "COM5: the device stopped taking bytes (a write timed out)");
}

BOOL WINAPI refuseState(HANDLE, LPDCB) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
BOOL WINAPI refuseQueues(HANDLE, DWORD, DWORD) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
}
BOOL WINAPI refuseTimeouts(HANDLE, LPCOMMTIMEOUTS) {
    SetLastError(ERROR_BAD_COMMAND);
    return FALSE;
}

// A driver that refuses a line setting: the refusal's own code is kept for the message, as a
// failed open's is.
TEST_F(ThroughTheSeam, ARefusedSettingKeepsTheSystemsError) {
    SystemCalls& calls = serialwin32::systemCalls();
    calls.createFile = openNullDevice;
    calls.getCommState = stateLeftBehind;
    calls.setCommState = refuseState;
    calls.setupComm = refuseQueues;
    calls.setCommTimeouts = refuseTimeouts;
    SerialDevice device;
    ASSERT_TRUE(device.open(5));
    EXPECT_EQ(device.configure({57600, 8, SerialDevice::Parity::None, SerialDevice::StopBits::One}),
              SerialDevice::ConfigureResult::WriteFailed);
    EXPECT_EQ(device.lastSystemError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(device.setQueueSizes(8192, 8192));
    EXPECT_EQ(device.lastSystemError(), ERROR_GEN_FAILURE);
    EXPECT_FALSE(device.setTimeouts({}));
    EXPECT_EQ(device.lastSystemError(), ERROR_BAD_COMMAND);
}

}  // namespace
