// The one table of line rates and terminal speed codes. The serial component sets a rate through
// it and the simulated device reads the rate back through it, so a wrong entry would not show
// between the two: the codes are checked here against the terminal's own constants.

#include <gtest/gtest.h>

#include "TerminalSpeed_posix.h"

namespace {

struct Speed {
    std::uint32_t baud;
    speed_t code;
};

TEST(TerminalSpeed, RatesAndCodesBothWays) {
    // The component's rates, and the ends of the table.
    constexpr Speed Speeds[] = {
        {50, B50},       {300, B300},     {600, B600},       {1200, B1200},
        {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
        {38400, B38400}, {57600, B57600}, {115200, B115200}, {921600, B921600},
    };
    for (const Speed& s : Speeds) {
        EXPECT_EQ(terminalspeed::codeOf(s.baud), s.code) << s.baud;
        EXPECT_EQ(terminalspeed::baudOf(s.code), s.baud) << s.baud;
    }
}

TEST(TerminalSpeed, RateWithoutACodeHasNone) {
    for (std::uint32_t baud : {0u, 14400u, 56000u, 128000u}) {
        EXPECT_EQ(terminalspeed::codeOf(baud), speed_t(B0)) << baud;
    }
    EXPECT_EQ(terminalspeed::baudOf(B0), 0u);
}

}  // namespace
