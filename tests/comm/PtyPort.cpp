/*
 * Makes the port directory on first use and publishes pseudo-terminals in it as symbolic links. A
 * port keeps its master descriptor and link path from construction to destruction, and send and
 * receive work on that master while the component holds the slave.
 */
#include "PtyPort.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

std::string& directory() {
    static std::string dir;
    return dir;
}

}  // namespace

std::string portDirectory() {
    if (directory().empty()) {
        char pattern[] = "/tmp/comm-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        // Set only after mkdtemp has filled in the pattern, so a non-empty value means the
        // directory exists and later calls skip the set-up.
        directory() = pattern;
        ::setenv("NORVCOMM_PORT_DIR", pattern, 1);
        if (::chdir(pattern) != 0) {
            std::abort();
        }
    }
    return directory();
}

void linkPort(int comNumber, const std::string& target) {
    const std::string link = portDirectory() + "/COM" + std::to_string(comNumber);
    ::unlink(link.c_str());
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        ADD_FAILURE() << "cannot link " << link;
    }
}

PtyPort::PtyPort(int comNumber) : number(comNumber) {
    masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd < 0 || ::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return;
    }
    linkPort(comNumber, ::ptsname(masterFd));
    // Stays empty when the terminal could not be set up, so the destructor then has no link to
    // remove.
    link = portDirectory() + "/COM" + std::to_string(comNumber);
}

PtyPort::~PtyPort() {
    if (!link.empty()) {
        ::unlink(link.c_str());
    }
    if (masterFd >= 0) {
        ::close(masterFd);
    }
}

QString PtyPort::name() const {
    return QStringLiteral("COM%1").arg(number);
}

void PtyPort::send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(masterFd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ASSERT_GT(n, 0) << "pty write failed";
        // A write may take only part of the bytes; the rest goes out on the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string PtyPort::receive(std::size_t count, std::chrono::milliseconds timeout) const {
    std::string got;
    while (got.size() < count) {
        pollfd in{masterFd, POLLIN, 0};
        // The time-out applies to each wait, so a slow trickle of bytes can make the whole call
        // last longer.
        if (::poll(&in, 1, static_cast<int>(timeout.count())) <= 0) {
            break;
        }
        char chunk[4096];
        // Never asks for more than is missing: with count 5 and 3 bytes held it reads at most 2,
        // and later bytes stay queued for the next call.
        const ssize_t n = ::read(masterFd, chunk, std::min(sizeof chunk, count - got.size()));
        if (n <= 0) {
            break;
        }
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

termios PtyPort::settings() const {
    termios tio{};
    // On a pseudo-terminal master this reports the slave's settings.
    EXPECT_EQ(::tcgetattr(masterFd, &tio), 0);
    return tio;
}

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(predicate, static_cast<int>(timeout.count()));
}
