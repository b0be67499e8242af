/*
 * Provides the simulated device's serial line on a pseudo-terminal: the terminal itself, the
 * symlink that publishes it and an inotify watch on who opens it. The device moves bytes through
 * the non-blocking master, while its own slave descriptor serves for settings, flushing and flow
 * control. Each class releases what it holds in its destructor.
 */
#include "Pty.h"

#include "TerminalSpeed_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace sim {
namespace {

// Reads errno, so call it before any clean-up that could change it; the failure paths below build
// the message first and close afterwards.
std::string errorText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

Pty::~Pty() {
    close();
}

bool Pty::open(std::string& error) {
    // Non-blocking mode is what lets read() report "nothing waiting" and write() limit its wait.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        error = errorText("posix_openpt");
        return false;
    }
    const char* name = ptsname(master_);
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || name == nullptr) {
        error = errorText("pseudo-terminal set-up");
        close();
        return false;
    }
    // Copied at once, because ptsname returns a static buffer that a later call may overwrite.
    slavePath_ = name;
    // Works only after unlockpt; a locked slave cannot be opened.
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = errorText(slavePath_.c_str());
        close();
        return false;
    }
    // Raw until the flasher sets its own mode, so nothing is echoed or translated before.
    termios attributes{};
    if (tcgetattr(slave_, &attributes) == 0) {
        cfmakeraw(&attributes);
        tcsetattr(slave_, TCSANOW, &attributes);
    }
    return true;
}

// Resetting the descriptors to -1 makes repeated calls harmless, such as an explicit close
// followed by the destructor.
void Pty::close() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

int Pty::baud() const {
    // On the master this reads the slave's attributes.
    termios attributes{};
    if (master_ < 0 || tcgetattr(master_, &attributes) != 0) {
        return 0;
    }
    return static_cast<int>(terminalspeed::baudOf(cfgetospeed(&attributes)));
}

ssize_t Pty::read(std::span<std::uint8_t> buffer) {
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    // No data and an interrupted call both count as nothing waiting; other failures pass through
    // as -1.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;
    }
    return n;
}

// The master may accept only part of the bytes, so the span shrinks by what was taken until it is
// empty.
void Pty::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Waits up to 100 ms for room, and again after each full buffer. On a timeout or any other
        // error the rest is dropped.
        pollfd p{master_, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&p, 1, 100) > 0 && (p.revents & POLLOUT)) {
            continue;
        }
        return;
    }
}

bool Pty::stopTakingBytes() {
    return slave_ >= 0 && tcflow(slave_, TCOOFF) == 0;
}

void Pty::discardUnread() {
    if (slave_ >= 0) {
        // What the device sent is input from the slave's side, hence the input queue.
        tcflush(slave_, TCIFLUSH);
    }
}

PortLink::~PortLink() {
    remove();
}

bool PortLink::publish(const std::string& linkPath, const std::string& target, std::string& error) {
    // Made under a temporary name and renamed, so a stale link from an earlier run is
    // replaced in one step and nobody sees a missing or half-made name.
    const std::string temporary = linkPath + ".new" + std::to_string(getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        error = errorText(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        error = errorText(linkPath.c_str());
        ::unlink(temporary.c_str());
        return false;
    }
    // Remembered only after success, so remove() does nothing after a failed first publish.
    path_ = linkPath;
    target_ = target;
    return true;
}

void PortLink::remove() {
    if (path_.empty()) {
        return;
    }
    // readlink cuts off long targets without notice and adds no terminator. The spare room makes a
    // longer target come back longer than ours, so a mere common prefix never compares equal.
    std::vector<char> named(target_.size() + 2);
    const ssize_t n = ::readlink(path_.c_str(), named.data(), named.size());
    if (n >= 0 && std::string_view(named.data(), static_cast<std::size_t>(n)) == target_) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

OpenWatch::~OpenWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool OpenWatch::start(const std::string& path, std::string& error) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // IN_CLOSE covers closing after both writable and read-only opens.
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        error = errorText("inotify");
        return false;
    }
    return true;
}

// Reads until the non-blocking descriptor has nothing left, so one call empties the queue.
std::vector<int> OpenWatch::events() {
    std::vector<int> out;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return out;
        }
        for (ssize_t offset = 0; offset < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            if (event.mask & IN_OPEN) {
                out.push_back(+1);
            }
            if (event.mask & IN_CLOSE) {
                out.push_back(-1);
            }
            // Records vary in length: a header plus event.len bytes of name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

}  // namespace sim
