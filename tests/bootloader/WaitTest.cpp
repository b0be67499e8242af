#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <ctime>

#include "BootloaderLink.h"
#include "Norvcomm.h"

namespace {

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The waits sleep in the event loop: a one-second probe time-out must leave the processor
// idle. Loose bounds; this guards against spinning, it is not a benchmark.
TEST(BootloaderWait, OneSecondTimeOutSleepsInsteadOfSpinning) {
    DeviceSim sim({"--mode", "silent", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    link.Boot.setBootloaderMode(false);

    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = processCpuSeconds();
    EXPECT_FALSE(link.Boot.probeApplication());
    const double cpu = processCpuSeconds() - cpuBefore;

    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_LT(cpu, 0.1);
    EXPECT_TRUE(link.Boot.getCommStat().TimedOut);
}

// A read that completes just as its time-out fires hands over after the wait has ended; by then
// the next request is armed. That late hand-over must not end the next wait nor be taken as
// its bytes: the probe still gets its own, late but in time, answer.
TEST(BootloaderWait, HandOverOfAGivenUpReadDoesNotEndTheNextWait) {
    DeviceSim sim({"--mode", "app", "--no-pacing", "--late", "300"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    link.Boot.setBootloaderMode(false);

    QTimer::singleShot(100, link.Boot.comm(), [&link] { link.Boot.comm()->DataReady(); });
    EXPECT_TRUE(link.Boot.probeApplication());
}

// A device answer whose length byte is below 3 never completes: the wait ends by its time-out,
// and the bytes that come meanwhile are swallowed into the receive buffer instead of staying
// queued on the line, where each would later be taken for a sync echo.
TEST(BootloaderWait, ShortDeviceAnswerEndsByTheTimeOutWithStrayBytesSwallowed) {
    DeviceSim sim({"--mode", "app", "--no-pacing", "--probe-short", "20"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    link.Boot.setBootloaderMode(false);

    EXPECT_FALSE(link.Boot.probeApplication());
    EXPECT_TRUE(link.Boot.getCommStat().TimedOut);
    EXPECT_FALSE(link.Boot.getCommStat().DataArrived);

    const std::uint8_t stray[] = {0x55, 0xAA, 0x33, 0xCC, 0x66, 0x99};
    EXPECT_EQ(link.Rx[0], 0x81);
    EXPECT_EQ(link.Rx[1], 0x02);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(link.Rx[2 + i], stray[i % 6]) << "stray byte " << i;
    }

    // Nothing is left for the next read: the application does not echo a sync byte, so every
    // attempt times out instead of finding a stray byte.
    link.Boot.setBootloaderMode(true);
    EXPECT_FALSE(link.Boot.establishBaudRate());
    EXPECT_EQ(link.Host.Log, QStringList(5, QStringLiteral("Baud rate time out")));
}

}  // namespace
