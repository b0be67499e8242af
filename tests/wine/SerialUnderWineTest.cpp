// The Win32 serial device under Wine against a pseudo-terminal held here: the program opens it
// through the prefix's device links (as COMn and \\.\COMn), and this side checks what reaches
// the far end of the line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "TerminalSpeed_posix.h"
#include "WineRun.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

std::string bytesOf(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The far end of the line: a pseudo-terminal master whose slave the program opens.
class FarEnd {
public:
    FarEnd() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        slave_ = ptsname(master_);
        // A serial driver presents its port as a binary line without flow control, and the
        // device keeps the driver's other fields; a new pseudo-terminal starts cooked instead
        // (XON and XOFF would vanish from the input). The simulated device does the same.
        termios tio{};
        tcgetattr(master_, &tio);
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
    }
    ~FarEnd() {
        if (master_ >= 0) {
            close(master_);
        }
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    const std::string& slave() const { return slave_; }

    std::string answer(const std::string& request) {
        std::istringstream in(request);
        std::string verb;
        in >> verb;
        std::string problem;
        if (verb == "held") {
            problem = hungUp(std::chrono::milliseconds(0)) ? "the line is hung up" : "";
        } else if (verb == "released") {
            problem = hungUp(std::chrono::seconds(3)) ? "" : "the line is still held open";
        } else if (verb == "line") {
            int baud = 0;
            std::string parity;
            int stopBits = 0;
            in >> baud >> parity >> stopBits;
            problem = checkLine(baud, parity == "odd", stopBits == 2);
        } else if (verb == "send") {
            std::string hex;
            in >> hex;
            const std::string bytes = bytesOf(hex);
            problem =
                write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
                    ? ""
                    : "cannot send";
        } else if (verb == "expect") {
            std::string hex;
            in >> hex;
            const std::string got = receive(hex.size() / 2);
            problem = hexOf(got) == hex ? ""
                                        : "received " + std::to_string(got.size()) +
                                              " bytes: " + hexOf(got.substr(0, 64));
        } else {
            problem = "unknown request";
        }
        EXPECT_EQ(problem, "") << "at the far end, for: " << request.substr(0, 80);
        return problem.empty() ? "ok" : "fail " + problem;
    }

private:
    // With nobody holding the slave open, the master reports a hang-up.
    bool hungUp(std::chrono::milliseconds wait) const {
        const auto end = Clock::now() + wait;
        do {
            pollfd p{master_, 0, 0};
            if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0) {
                return true;
            }
            if (Clock::now() < end) {
                usleep(10000);
            }
        } while (Clock::now() < end);
        return false;
    }

    std::string checkLine(int baud, bool odd, bool twoStopBits) const {
        termios tio{};
        if (tcgetattr(master_, &tio) != 0) {
            return "no terminal settings";
        }
        std::string problem;
        const speed_t speed = terminalspeed::codeOf(static_cast<std::uint32_t>(baud));
        if (cfgetospeed(&tio) != speed || cfgetispeed(&tio) != speed) {
            problem += " rate";
        }
        if (((tio.c_cflag & PARODD) != 0) != odd) {
            problem += " parity";
        }
        if (((tio.c_cflag & CSTOPB) != 0) != twoStopBits) {
            problem += " stop bits";
        }
        // Binary traffic: no echo, line editing, signals or translation either way.
        if ((tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) != 0 || (tio.c_oflag & OPOST) != 0 ||
            (tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) != 0) {
            problem += " not raw";
        }
        // No flow control either way.
        if ((tio.c_iflag & (IXON | IXOFF)) != 0) {
            problem += " software flow control";
        }
        if ((tio.c_cflag & CRTSCTS) != 0) {
            problem += " hardware flow control";
        }
        return problem;
    }

    std::string receive(std::size_t count) const {
        std::string got;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (got.size() < count && Clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1 || (p.revents & POLLIN) == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - got.size()));
            if (n > 0) {
                got.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return got;
    }

    int master_ = -1;
    std::string slave_;
};

// Runs the program's serial checks `filter` against a far end held here, reached as
// COM`number` (and as \\.\COM`prefixedNumber` where given). Each test has its own numbers, so
// that they may run in parallel.
void serialChecksUnderWine(const std::string& filter, int number, int prefixedNumber = 0) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    FarEnd farEnd;
    const DosDeviceLink plain(wine.prefix, number, farEnd.slave());
    Settings settings = {{"KIT_PORT", "COM" + std::to_string(number)}};
    std::optional<DosDeviceLink> prefixed;
    if (prefixedNumber != 0) {
        prefixed.emplace(wine.prefix, prefixedNumber, farEnd.slave());
        settings.emplace_back("KIT_PREFIXED_PORT", "\\\\.\\COM" + std::to_string(prefixedNumber));
    }
    const int exitCode = runUnderWine(
        wine, filter, settings, [&](const std::string& request) { return farEnd.answer(request); },
        std::chrono::seconds(90));
    EXPECT_EQ(exitCode, 0) << "the Win32 checks failed; their output is above";
}

TEST(WineSerial, Win32SerialDevicePassesItsChecks) {
    serialChecksUnderWine("SerialDevice.*:Lines/SerialLine.*", 5, 12);
}

// The handle is overlapped, and a read in flight is cancelled by park and end.
TEST(WineSerial, Win32SerialDeviceOverlappedIoAndReadsInFlight) {
    serialChecksUnderWine("SerialDeviceIo.*:ReadTimeOuts/ReadInFlight.*", 9);
}

// Another Win32 program left software flow control and the rest on the port first.
TEST(WineSerial, Win32SerialDeviceRawWhateverAnotherProgramLeft) {
    serialChecksUnderWine("SerialDeviceAfterAnotherProgram.*", 10);
}

// What Windows answers and Wine does not (a port another program holds, a line state with equal
// flow-control characters, a write its time-outs cut short), scripted through the seam of the
// Windows serial device; no far end takes part.
TEST(WineSerial, Win32SerialDeviceAsWindowsAnswersThroughTheSeam) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    const int exitCode = runUnderWine(
        wine, "ThroughTheSeam.*", {},
        [](const std::string& request) {
            ADD_FAILURE() << "no far end for: " << request;
            return std::string("fail no far end");
        },
        std::chrono::seconds(60));
    EXPECT_EQ(exitCode, 0) << "the Win32 checks failed; their output is above";
}

}  // namespace
