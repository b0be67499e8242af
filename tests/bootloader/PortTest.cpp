#include <gtest/gtest.h>

#include "BootloaderLink.h"
#include "Norvcomm.h"

namespace {

TEST(BootloaderPort, NewObjectHoldsPlaceholderSettingsAndClosedPort) {
    Link link;
    const CommStat stat = link.Boot.getCommStat();
    EXPECT_EQ(stat.PortName, "0");
    EXPECT_EQ(stat.BaudText, "8");
    EXPECT_FALSE(stat.Active || stat.Flushing || stat.TimedOut || stat.DataArrived ||
                 stat.TwoStage);
    EXPECT_EQ(link.Boot.BootStart, 0u);
}

// COM10 and up reach the component with a device prefix; the name is still the one opened.
TEST(BootloaderPort, RateBeforeOpenIsOnlyRecordedThenPortOpensAtIt) {
    DeviceSim sim({"--mode", "bootloader", "--no-pacing"}, "COM12");
    Link link;
    link.Boot.setBaudRate(QStringLiteral("19200"));
    EXPECT_TRUE(link.Host.PortTexts.isEmpty());
    EXPECT_FALSE(link.Boot.comm()->GetOpenState());

    link.Boot.setPort(QStringLiteral("COM12"));
    const CommStat stat = link.Boot.getCommStat();
    EXPECT_TRUE(stat.Active);
    EXPECT_EQ(stat.PortName, "COM12");
    EXPECT_EQ(stat.BaudText, "19200");
    EXPECT_EQ(link.Boot.comm()->BaudRate(), "19200");
    EXPECT_EQ(link.Host.PortTexts, QStringList{"COM12 active"});
}

// A name the port component refuses must not leave it on its default port: the device is
// published as COM1 here, the very port a fallback would open.
TEST(BootloaderPort, RefusedOrMissingPortIsReportedNotActive) {
    DeviceSim sim({"--mode", "bootloader", "--no-pacing"}, "COM1");
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"com1", "com1 not active"},
        {"", " not active"},
        {"COM1 ", "COM1  not active"},
        {"COM200", "COM200 not active"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        link.Boot.setBaudRate(QStringLiteral("19200"));
        link.Boot.setPort(QString::fromUtf8(c.name));
        EXPECT_FALSE(link.Boot.getCommStat().Active);
        EXPECT_FALSE(link.Boot.comm()->GetOpenState());
        EXPECT_EQ(link.Host.PortTexts, QStringList{c.text});
        EXPECT_EQ(link.Host.PortOpenings, 0);
    }
}

TEST(BootloaderPort, ChangedRateReopensOpenPortAndUnchangedRateLeavesIt) {
    DeviceSim sim({"--mode", "bootloader", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));

    link.Boot.setBaudRate(QStringLiteral("19200"));
    EXPECT_EQ(link.Host.PortTexts, QStringList{"COM7 active"});

    link.Boot.setBootloaderMode(true);
    link.Boot.setBaudRate(QStringLiteral("57600"));
    EXPECT_EQ(link.Host.PortTexts, (QStringList{"COM7 active", "COM7 active"}));
    EXPECT_EQ(link.Host.PortOpenings, 2);
    EXPECT_TRUE(link.Boot.getCommStat().Active);
    EXPECT_EQ(link.Boot.getCommStat().BaudText, "57600");

    // The device sees the new rate on the line at once.
    ASSERT_TRUE(link.Boot.establishBaudRate());
    bool synced = false;
    for (const sim::TranscriptLine& event : sim.transcript()) {
        if (event.dir == "rx" && event.what() == "sync") {
            EXPECT_EQ(event.baud, 57600);
            synced = true;
        }
    }
    EXPECT_TRUE(synced);
}

}  // namespace
