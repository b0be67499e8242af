/*
 * Checks how the component stores its port name, rate and line format, and what these become on a
 * terminal. The setters are tried on a closed component, applyLineSettings on a termios record
 * filled in by hand, and the whole path by opening a pseudo-terminal and reading its settings back
 * from the master side. The parameterised tests take their cases from the tables that follow them.
 */
#include "Norvcomm.h"
#include "PtyPort.h"
#include "SerialDevice_posix.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

TEST(CommSettings, NewComponentStartsClosedWithDefaults) {
    TNorvComm comm;
    EXPECT_EQ(comm.PortNumber(), "COM1");
    EXPECT_EQ(comm.BaudRate(), "4800");
    EXPECT_EQ(comm.DataBits(), dataBits::DB8);
    EXPECT_EQ(comm.Parity(), parity::prNone);
    EXPECT_EQ(comm.StopBits(), stopBits::SB1);
    EXPECT_FALSE(comm.LogState());
    // Direct numbers count from zero, so the default COM1 gives 0.
    EXPECT_EQ(comm.GetDirectNumber(), 0);
    EXPECT_FALSE(comm.GetOpenState());
    EXPECT_EQ(comm.GetLastError(), 0);
    EXPECT_EQ(comm.receiveThread(), nullptr);

    // Reading calls on a component that was never opened do nothing.
    comm.StopReading();
    EXPECT_FALSE(comm.GetReadState());
    EXPECT_FALSE(comm.ReadState());
}

// One text given to SetPortNumber and what should come of it. directNumber counts only when stored
// is set; for an ignored text the test expects the number of the earlier name instead.
struct PortNameCase {
    const char* text;
    const char* stored;  // nullptr: ignored, the previous name stays
    int directNumber;
};

// GoogleTest finds this overload through the argument's namespace and shows the text in its
// messages instead of the raw bytes of the struct.
void PrintTo(const PortNameCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class CommPortName : public ::testing::TestWithParam<PortNameCase> {};

TEST_P(CommPortName, IsStoredOrIgnored) {
    const PortNameCase& c = GetParam();
    TNorvComm comm;
    // A valid name other than the default goes in first. An ignored text must then leave COM3 and
    // its direct number 2, which also tells it from a reset to COM1 and 0.
    comm.SetPortNumber("COM3");
    comm.SetPortNumber(c.text);
    EXPECT_EQ(comm.PortNumber(), c.stored ? QString(c.stored) : QString("COM3"));
    EXPECT_EQ(comm.GetDirectNumber(), c.stored ? c.directNumber : 2);
    EXPECT_EQ(comm.GetLastError(), 0);
}

// The cases sit at the edges of the range: COM1 and COM256 pass, COM0 and COM257 do not. From
// COM10 on the name is stored with the device prefix, and the direct number is the port number
// less one, so COM256 gives 255. COM07 keeps its zero and gives 6. A prefix in the given text is
// not accepted, nor are lower case or a space.
INSTANTIATE_TEST_SUITE_P(
    Names, CommPortName,
    ::testing::Values(PortNameCase{"COM1", "COM1", 0}, PortNameCase{"COM9", "COM9", 8},
                      PortNameCase{"COM10", "\\\\.\\COM10", 9},
                      PortNameCase{"COM256", "\\\\.\\COM256", 255},
                      PortNameCase{"COM07", "COM07", 6}, PortNameCase{"COM", nullptr, 0},
                      PortNameCase{"COM0", nullptr, 0}, PortNameCase{"COM257", nullptr, 0},
                      PortNameCase{"COM1234", nullptr, 0}, PortNameCase{"com4", nullptr, 0},
                      PortNameCase{"LPT1", nullptr, 0}, PortNameCase{"COM 4", nullptr, 0},
                      PortNameCase{"COMx", nullptr, 0}, PortNameCase{"\\\\.\\COM12", nullptr, 0}));

TEST(CommSettings, BaudRateTakesOnlyTheTenRates) {
    const char* const accepted[] = {"300",  "600",   "1200",  "2400",  "4800",
                                    "9600", "19200", "38400", "57600", "115200"};
    const char* const ignored[] = {"14400", " 9600", "9600 ", "", "0", "115201", "4800.0"};
    TNorvComm comm;
    for (const char* rate : accepted) {
        comm.SetBaudRate(rate);
        EXPECT_EQ(comm.BaudRate(), rate);
        // The wrong texts are tried after each accepted rate, so a fall back to the default 4800
        // would show at the other nine.
        for (const char* wrong : ignored) {
            comm.SetBaudRate(wrong);
            EXPECT_EQ(comm.BaudRate(), rate) << "after \"" << wrong << '"';
        }
    }
}

// What a line setting leaves on the terminal record.
struct LineRecordCase {
    SerialDevice::LineSettings settings;
    speed_t speed;
    tcflag_t size;
    // PARENB alone stands for even parity, PARENB with PARODD for odd, and 0 for none.
    tcflag_t parityFlags;
    bool twoStopBits;
};

void PrintTo(const LineRecordCase& c, std::ostream* out) {
    *out << c.settings.baudRate << " baud, " << c.settings.dataBits << " bits";
}

class CommLineRecord : public ::testing::TestWithParam<LineRecordCase> {};

TEST_P(CommLineRecord, ChangesTheLineFieldsMakesItRawAndKeepsTheDriversOthers) {
    const LineRecordCase& c = GetParam();
    // A record as an earlier user may leave it: text mode, flow control both ways, the opposite
    // line.
    termios tio{};
    tio.c_iflag = ICRNL | IXON | IXOFF;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
    // CS8 must be replaced and not merely added to, or the CS5 case would still read back as eight
    // bits. HUPCL is no part of the line settings and has to survive.
    tio.c_cflag = CS8 | PARENB | CSTOPB | CRTSCTS | HUPCL;
    tio.c_cc[VINTR] = 3;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // No case uses 9600, so a speed that was left unchanged fails the checks below.
    cfsetspeed(&tio, B9600);

    ASSERT_TRUE(serialposix::applyLineSettings(tio, c.settings));
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ(cfgetispeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD), c.parityFlags);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
    // No flow control either way: it would swallow bytes of binary frames or hold a write for
    // ever on a line that does not drive CTS.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cflag & HUPCL, tcflag_t(HUPCL));
    EXPECT_EQ(tio.c_cc[VINTR], 3);
    // Time-outs are set, saved and restored on their own.
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommLineRecord,
    ::testing::Values(
        LineRecordCase{{4800, 8, SerialDevice::Parity::None, SerialDevice::StopBits::One},
                       B4800,
                       CS8,
                       0,
                       false},
        LineRecordCase{{300, 5, SerialDevice::Parity::Odd, SerialDevice::StopBits::Two},
                       B300,
                       CS5,
                       PARENB | PARODD,
                       true},
        // 1.5 stop bits has no terminal setting; two is the nearest.
        LineRecordCase{{115200, 7, SerialDevice::Parity::Even, SerialDevice::StopBits::OneAndHalf},
                       B115200,
                       CS7,
                       PARENB,
                       true},
        LineRecordCase{{19200, 6, SerialDevice::Parity::None, SerialDevice::StopBits::Two},
                       B19200,
                       CS6,
                       0,
                       true}));

// The other fields are valid, so only the rate can cause the refusal, which the caller learns from
// the return value.
TEST(CommLineRecord, RateWithoutATerminalSpeedIsRefused) {
    termios tio{};
    EXPECT_FALSE(serialposix::applyLineSettings(
        tio, {14400, 8, SerialDevice::Parity::None, SerialDevice::StopBits::One}));
}

// The pseudo-terminal driver forces 8 bits without parity on every change, so through it only
// the rate, the odd flag and the stop bits can be read back; the record test covers the rest.
struct LineCase {
    const char* baud;
    parity par;
    stopBits stop;
    speed_t speed;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.baud << " baud";
}

class CommLineSettings : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommLineSettings, ReachTheDeviceAsARawLine) {
    const LineCase& c = GetParam();
    // Declared before the component, so it is destroyed after it and the master stays open as long
    // as the component lives.
    PtyPort port(3);
    TNorvComm comm;
    comm.SetPortNumber(port.name());
    comm.SetBaudRate(c.baud);
    comm.SetDataBits(dataBits::DB7);
    comm.SetParity(c.par);
    comm.SetStopBits(c.stop);
    ASSERT_TRUE(comm.OpenComm());

    const termios tio = port.settings();
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ(cfgetispeed(&tio), c.speed);
    // Even parity leaves PARODD clear just as no parity does, so this check tells only odd from
    // the rest.
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.par == parity::prOdd);
    // One and a half stop bits are expected as two, so only SB1 leaves CSTOPB clear.
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stop != stopBits::SB1);

    // Binary traffic: no echo, no line editing or translation, no carrier wait, and a read
    // that returns with one byte or after 100 ms.
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // CLOCAL makes the driver ignore the modem lines, and CREAD switches the receiver on.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    // VTIME counts tenths of a second, so 1 is the 100 ms; with VMIN at 0 a read that gets nothing
    // in that time returns empty.
    EXPECT_EQ(tio.c_cc[VTIME], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommLineSettings,
    ::testing::Values(LineCase{"4800", parity::prNone, stopBits::SB1, B4800},
                      LineCase{"300", parity::prOdd, stopBits::SB2, B300},
                      LineCase{"115200", parity::prEven, stopBits::SB1_5, B115200},
                      LineCase{"57600", parity::prOdd, stopBits::SB1, B57600}));

TEST(CommSettings, ChangedRateReachesTheDeviceOnlyAtTheNextOpen) {
    PtyPort port(3);
    TNorvComm comm;
    comm.SetPortNumber(port.name());
    ASSERT_TRUE(comm.OpenComm());
    comm.SetBaudRate("57600");
    comm.SetStopBits(stopBits::SB2);
    // Read while the port is still open: the two setters have changed only the stored values, and
    // the terminal keeps the default 4800 with one stop bit.
    termios tio = port.settings();
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);

    // Closing and opening again is what carries the stored rate and stop bits to the terminal.
    ASSERT_TRUE(comm.CloseComm());
    ASSERT_TRUE(comm.OpenComm());
    tio = port.settings();
    EXPECT_EQ(cfgetospeed(&tio), B57600);
    EXPECT_EQ(tio.c_cflag & CSTOPB, tcflag_t(CSTOPB));
}

TEST(CommSettings, PrefixedNameOpensItsPort) {
    // The link in the port directory is plain COM12, while the component stores the prefixed form,
    // so a successful open shows that it gets from one to the other.
    PtyPort port(12);
    TNorvComm comm;
    comm.SetPortNumber(port.name());
    ASSERT_EQ(comm.PortNumber(), "\\\\.\\COM12");
    EXPECT_TRUE(comm.OpenComm());
}

}  // namespace
