#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <ctime>

#include "BootloaderLink.h"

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

}  // namespace
