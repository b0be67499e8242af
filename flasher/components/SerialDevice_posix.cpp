#include "SerialDevice_posix.h"

#include "PortNames_posix.h"
#include "SerialPorts.h"
#include "TerminalSpeed_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>

struct SerialDevice::Platform {
    int fd = -1;
    // A second open of the same terminal, non-blocking, for writes only: the flag belongs to the
    // open file, so setting it on `fd` would make the receive thread's timed reads return at
    // once. Polling this one bounds a write without touching the reads.
    int writeFd = -1;
    std::uint32_t writeConstantMs = 0;
    std::uint32_t writeMultiplierMs = 0;
    // Set by the receive thread's reads as well as by the main thread.
    std::atomic<int> lastError{0};
    std::atomic<bool> readsCancelled{false};
    cc_t savedMin = 1;
    cc_t savedTime = 0;
};

namespace {

tcflag_t sizeFlag(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

bool ioctlDone(int fd, unsigned long request) {
    return fd >= 0 && ::ioctl(fd, request) == 0;
}

bool modemLine(int fd, unsigned long request, int line) {
    return fd >= 0 && ::ioctl(fd, request, &line) == 0;
}

}  // namespace

namespace serialposix {

bool applyLineSettings(termios& tio, const SerialDevice::LineSettings& settings) {
    const speed_t speed = terminalspeed::codeOf(settings.baudRate);
    if (speed == B0 || ::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
        return false;
    }
    // A terminal starts in a text mode (echo, line editing, CR/LF translation, XON/XOFF), which
    // would corrupt binary frames. Hardware flow control left on by an earlier user would hold
    // every write for ever on a line that does not drive CTS. The modem lines stay as found.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;

    tio.c_cflag = (tio.c_cflag & ~CSIZE) | sizeFlag(settings.dataBits);
    tio.c_cflag &= ~(PARENB | PARODD);
    if (settings.parity == SerialDevice::Parity::Odd) {
        tio.c_cflag |= PARENB | PARODD;
    } else if (settings.parity == SerialDevice::Parity::Even) {
        tio.c_cflag |= PARENB;
    }
    // There is no 1.5 stop bits setting here; two is the nearest.
    if (settings.stopBits == SerialDevice::StopBits::One) {
        tio.c_cflag &= ~CSTOPB;
    } else {
        tio.c_cflag |= CSTOPB;
    }
    return true;
}

}  // namespace serialposix

SerialDevice::SerialDevice() : p(std::make_unique<Platform>()) {}

SerialDevice::~SerialDevice() {
    close();
}

bool SerialDevice::open(int comNumber) {
    if (p->fd >= 0) {
        return false;
    }
    const std::string path = portnames::devicePath(comNumber);
    if (path.empty()) {
        p->lastError = ENOENT;
        return false;
    }
    // Non-blocking only for the open itself: without CLOCAL yet, a missing carrier would hang it.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        p->lastError = errno;
        return false;
    }
    auto fail = [this, fd](int error) {
        ::close(fd);
        p->lastError = error;
        return false;
    };
    // A port another process already has open is refused, as Windows refuses it: whoever reads
    // it beside us takes the device's answers.
    if (!serialports::holdersOf(path).empty()) {
        return fail(EBUSY);
    }
    // TIOCEXCL keeps out later opens by ordinary users; the lock also stops a second opener
    // running as root and co-operating programs that lock the same way.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(EBUSY);
    }
    const int writeFd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writeFd < 0) {
        return fail(errno);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (::ioctl(fd, TIOCEXCL) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(writeFd);
        return fail(error);
    }
    p->fd = fd;
    p->writeFd = writeFd;
    p->readsCancelled = false;
    return true;
}

int SerialDevice::lastSystemError() const {
    return p->lastError.load();
}

bool SerialDevice::isOpen() const {
    return p->fd >= 0;
}

SerialDevice::ConfigureResult SerialDevice::configure(const LineSettings& settings) {
    termios tio{};
    if (p->fd < 0 || ::tcgetattr(p->fd, &tio) != 0) {
        return ConfigureResult::ReadFailed;
    }
    if (!serialposix::applyLineSettings(tio, settings) || ::tcsetattr(p->fd, TCSANOW, &tio) != 0) {
        return ConfigureResult::WriteFailed;
    }
    return ConfigureResult::Done;
}

bool SerialDevice::setQueueSizes(std::uint32_t, std::uint32_t) {
    return p->fd >= 0;
}

bool SerialDevice::saveTimeouts() {
    termios tio{};
    if (p->fd < 0 || ::tcgetattr(p->fd, &tio) != 0) {
        return false;
    }
    p->savedMin = tio.c_cc[VMIN];
    p->savedTime = tio.c_cc[VTIME];
    return true;
}

bool SerialDevice::setTimeouts(const Timeouts& timeouts) {
    termios tio{};
    if (p->fd < 0 || ::tcgetattr(p->fd, &tio) != 0) {
        return false;
    }
    // VMIN 0 with VTIME in tenths of a second: a read returns with the first byte or after the
    // total time-out. The interval time-out has no meaning for one-byte reads.
    const std::uint32_t tenths = (timeouts.readTotalConstant + 99) / 100;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = static_cast<cc_t>(tenths > 255 ? 255 : tenths);
    if (::tcsetattr(p->fd, TCSANOW, &tio) != 0) {
        return false;
    }
    p->writeConstantMs = timeouts.writeTotalConstant;
    p->writeMultiplierMs = timeouts.writeTotalMultiplier;
    return true;
}

bool SerialDevice::restoreTimeouts() {
    termios tio{};
    if (p->fd < 0 || ::tcgetattr(p->fd, &tio) != 0) {
        return false;
    }
    tio.c_cc[VMIN] = p->savedMin;
    tio.c_cc[VTIME] = p->savedTime;
    return ::tcsetattr(p->fd, TCSANOW, &tio) == 0;
}

bool SerialDevice::watchTransmitEmpty() {
    return p->fd >= 0;
}

int SerialDevice::readByte(std::uint8_t& byte) {
    if (p->fd < 0) {
        return -1;
    }
    if (p->readsCancelled) {
        return 0;
    }
    const ssize_t n = ::read(p->fd, &byte, 1);
    if (n == 1) {
        return 1;
    }
    if (n == 0 || errno == EINTR || errno == EAGAIN) {
        return 0;
    }
    p->lastError = errno;
    return -1;
}

// A read in flight ends with its VTIME of 100 ms; the ones after it do not start.
void SerialDevice::cancelReads() {
    p->readsCancelled = true;
}

bool SerialDevice::write(const std::uint8_t* data, std::size_t count) {
    if (p->fd < 0) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const bool bounded = p->writeConstantMs != 0 || p->writeMultiplierMs != 0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::uint64_t{p->writeConstantMs} +
                                                 std::uint64_t{p->writeMultiplierMs} * count);
    while (count > 0) {
        const ssize_t n = ::write(p->writeFd, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            p->lastError = errno;
            return false;
        }
        int waitMs = -1;
        if (bounded) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                p->lastError = ETIMEDOUT;
                return false;
            }
            waitMs = static_cast<int>(left);
        }
        pollfd out{p->writeFd, POLLOUT, 0};
        ::poll(&out, 1, waitMs);
    }
    return true;
}

// A write returns only once the driver holds the whole block.
bool SerialDevice::waitForEndOfTransmission() {
    return p->fd >= 0;
}

bool SerialDevice::flush() {
    return p->fd >= 0 && ::tcdrain(p->fd) == 0;
}

bool SerialDevice::setBreak() {
    return ioctlDone(p->fd, TIOCSBRK);
}

bool SerialDevice::clearBreak() {
    return ioctlDone(p->fd, TIOCCBRK);
}

bool SerialDevice::escape(unsigned function) {
    switch (function) {
        case SetXoff:
            return p->fd >= 0 && ::tcflow(p->fd, TCOOFF) == 0;
        case SetXon:
            return p->fd >= 0 && ::tcflow(p->fd, TCOON) == 0;
        case SetRts:
            return modemLine(p->fd, TIOCMBIS, TIOCM_RTS);
        case ClearRts:
            return modemLine(p->fd, TIOCMBIC, TIOCM_RTS);
        case SetDtr:
            return modemLine(p->fd, TIOCMBIS, TIOCM_DTR);
        case ClearDtr:
            return modemLine(p->fd, TIOCMBIC, TIOCM_DTR);
        case SetBreakState:
            return setBreak();
        case ClearBreakState:
            return clearBreak();
        default:
            return false;
    }
}

bool SerialDevice::close() {
    if (p->fd < 0) {
        return false;
    }
    // The exclusive flag outlives this descriptor while the other side keeps the terminal open,
    // and would then refuse our own reopen to anyone but root.
    ::ioctl(p->fd, TIOCNXCL);
    ::close(p->writeFd);
    p->writeFd = -1;
    const int fd = p->fd;
    p->fd = -1;
    return ::close(fd) == 0;
}

std::intptr_t SerialDevice::nativeHandle() const {
    return p->fd;
}
