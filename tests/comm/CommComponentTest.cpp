// The simulated device through the flasher's own serial component: the exchanges the update
// run starts with, including the close and re-open for the rate change.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "DeviceSim.h"
#include "Norvcomm.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the event loop until the condition holds or the time is up. Sleeping instead would not do,
// as the completions it waits for are delivered through the main thread's events. The condition is
// tested before the clock, so one that already holds succeeds at once.
bool processUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class DeviceThroughComponent : public ::testing::Test {
protected:
    void SetUp() override {
        comm.OnDataReady = [this](QObject*) { ++completions; };
    }

    // Port and rate are set before opening, so a rate change takes a CloseComm and another call of
    // this.
    bool open(const char* rate) {
        comm.SetPortNumber(QString::fromStdString(sim.comName()));
        comm.SetBaudRate(rate);
        return comm.OpenComm();
    }

    // Arms a read of `count` bytes, sends `request` and waits for the read to complete.
    Bytes exchange(const Bytes& request, int count) {
        // Overwrites the previous answer, so stale bytes cannot pass for a new one. The count must
        // not exceed the buffer's 64 bytes.
        buffer.fill(0xEE);
        const int before = completions;
        // Armed before the request goes out, so that the answer finds a read waiting.
        EXPECT_TRUE(comm.ReadComm(buffer.data(), count));
        EXPECT_TRUE(comm.WriteComm(request.data(), static_cast<int>(request.size())));
        if (!processUntil([&] { return completions > before; }, 2000)) {
            // Takes back the read that got no answer, so it does not linger into the next
            // exchange; the empty result then fails the caller's comparison.
            comm.StopReading();
            return {};
        }
        return Bytes(buffer.begin(), buffer.begin() + count);
    }

    // Declared before the component so that it outlives it.
    DeviceSim sim{{}};
    TNorvComm comm;
    int completions = 0;
    std::array<std::uint8_t, 64> buffer{};
};

TEST_F(DeviceThroughComponent, ProbeResetRateChangeSyncAndInformation) {
    ASSERT_TRUE(open("19200"));
    const Bytes probe = exchange({0x81, 0x03, 0x86}, 6);
    ASSERT_EQ(probe.size(), 6u);
    EXPECT_EQ(probe[0], 0x81);
    EXPECT_EQ(exchange({0x93, 0x03, 0xDC}, 3), (Bytes{0x93, 0x03, 0xDC}));

    ASSERT_TRUE(comm.CloseComm());
    ASSERT_TRUE(open("57600"));
    EXPECT_EQ(exchange({0x0F}, 1), Bytes{0x0F});
    EXPECT_EQ(exchange({0x0F, 0x00, 0x00, 0x00, 0x04}, 14),
              (Bytes{0x0F, 0x00, 0x08, 0x01, 0x06, 0x40, 0x40, 0x00, 0xF8, 0x00, 0x00, 0x82, 0xFE,
                     0x04}));
    // Both ends are stopped before the transcript is read, so nothing is added to it meanwhile.
    comm.KillComm();
    sim.stop();

    std::vector<std::string> seen;
    for (const sim::TranscriptLine& line : sim.transcript()) {
        // Other kinds of line are left out. Four exchanges remain as eight lines, and the rate in
        // each shows that the switch fell between the second and the third.
        if (line.dir == "rx" || line.dir == "tx") {
            seen.push_back(line.event());
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "rx 3 19200 dev 81",
                        "tx 6 19200 dev-answer 81",
                        "rx 3 19200 dev 93",
                        "tx 3 19200 dev-answer 93",
                        "rx 1 57600 sync",
                        "tx 1 57600 sync",
                        "rx 5 57600 info",
                        "tx 14 57600 info-answer",
                    }));
}

}  // namespace
