/*
 * Talks to one terminal through a non-blocking descriptor and leaves the waiting to poll, so no
 * call hangs on a silent line. Opening drops a terminal already held, then sets raw mode and after
 * it the rate. The quiet-line reader repeats the counted reader, which records an error or hang-up
 * for lineLost().
 */
#include "PtyClient.h"

#include "TerminalSpeed_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative timeout as "wait for ever".
int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyClient::~PtyClient() {
    close();
}

bool PtyClient::open(const std::string& path, int baud) {
    close();
    lost_ = false;
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    termios attributes{};
    if (tcgetattr(fd_, &attributes) != 0) {
        close();
        return false;
    }
    cfmakeraw(&attributes);
    attributes.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd_, TCSANOW, &attributes);
    if (!setBaud(baud)) {
        close();
        return false;
    }
    return true;
}

void PtyClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool PtyClient::setBaud(int baud) {
    termios attributes{};
    // B0 asks a terminal to hang up, so it counts as a rate that cannot be set.
    const speed_t code = terminalspeed::codeOf(static_cast<std::uint32_t>(baud));
    return fd_ >= 0 && code != B0 && tcgetattr(fd_, &attributes) == 0 &&
           cfsetspeed(&attributes, code) == 0 && tcsetattr(fd_, TCSANOW, &attributes) == 0;
}

bool PtyClient::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A full output queue gets up to 1 s for each wait, not for the whole write. After false,
        // some of the bytes may already have gone out.
        pollfd p{fd_, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&p, 1, 1000) > 0) {
            continue;
        }
        return false;
    }
    return true;
}

std::vector<std::uint8_t> PtyClient::read(std::size_t count, int timeoutMs) {
    std::vector<std::uint8_t> out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count && fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) {
            break;
        }
        std::uint8_t buffer[4096];
        // Bytes beyond `count` stay queued in the terminal for the next read.
        const std::size_t want = std::min(count - out.size(), sizeof buffer);
        const ssize_t n = ::read(fd_, buffer, want);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            lost_ = true;
            break;
        }
    }
    return out;
}

std::vector<std::uint8_t> PtyClient::readUntilQuiet(int quietMs, int timeoutMs) {
    std::vector<std::uint8_t> out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0 && Clock::now() < deadline) {
        // One window lasts `quietMs` from its start, and an empty one ends the loop. With 50 ms
        // and bytes at 10 and 40 ms, the first window returns both and the second stops.
        const std::vector<std::uint8_t> more = read(4096, std::min(quietMs, remainingMs(deadline)));
        if (more.empty()) {
            break;
        }
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}
