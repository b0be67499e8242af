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

}  // namespace
