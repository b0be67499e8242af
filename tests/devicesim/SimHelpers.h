#pragma once

// Shared by the tests that run the simulated device as a process and talk to it as a bare
// serial client.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeviceSim.h"
#include "PtyClient.h"
#include "TempDir.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using Args = std::vector<std::string>;

constexpr std::uint32_t BootStart = 0xF800;

Bytes eraseFrame(std::uint32_t highestAddress, std::uint8_t pages);
Bytes writeFrame(std::uint32_t address, const Bytes& data);
const Bytes& infoRequest();
const Bytes& eraseAnswer();
const Bytes& writeAnswer();

// The bytes between STX and ETX with escapes undone; empty when `wire` is no single frame.
Bytes frameBody(const Bytes& wire);

using Transcript = std::vector<sim::TranscriptLine>;

// Transcript lines without their time stamp ("rx 3 19200 dev 81"), only those whose direction
// is rx or tx, plus mode changes and the other state kinds listed in `states`.
std::vector<std::string> wireEvents(const Transcript& transcript,
                                    const std::vector<std::string>& states = {"mode"});
// Transcript lines that, after their time stamp, begin with `prefix`.
int countEvents(const Transcript& transcript, const std::string& prefix);
// Time stamp (ms) of the first such line; -1 when there is none.
long eventMs(const Transcript& transcript, const std::string& prefix);
// Waits up to `timeoutMs` for such a line in the device's running transcript.
bool waitForEvent(const DeviceSim& sim, const std::string& prefix, int timeoutMs = 5000);

// Generous limit for an answer that is due: it bounds only how long a failing test waits.
constexpr int AnswerMs = 3000;

// A device process and one client on its port.
class SimFixture : public ::testing::Test {
protected:
    // Starts the device and opens the port at `baud`.
    void start(const Args& args, int baud = 19200);
    std::string linkPath() const;
    // Sends `request` and reads up to `count` bytes within `timeoutMs`.
    Bytes exchange(const Bytes& request, std::size_t count, int timeoutMs = AnswerMs);
    // Sends `request` and reads one bootloader frame: up to its first ETX that is not escaped.
    Bytes exchangeFrame(const Bytes& request);
    // Sync at the current rate; the device is expected to echo.
    void syncBootloader();

    TempDir scratch;
    std::unique_ptr<DeviceSim> sim;
    PtyClient line;
};

}  // namespace simtest
