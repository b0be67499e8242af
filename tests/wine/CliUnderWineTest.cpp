// The command line's port check, Win32 backend, under Wine: the program asks about COM21 and
// \\.\COM22, which lead to a pseudo-terminal held here, and about COM23, which Wine does not
// know. This side watches the terminal for opens while the program checks. The list of ports
// with their USB bridges runs with COM21 leading to the terminal as well.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "WineRun.h"

namespace {

// A terminal nobody opens on its own: the slave of a pseudo-terminal held here, and a watch
// for any open of it.
class WatchedTerminal {
public:
    WatchedTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        slave_ = ptsname(master_);
    }
    ~WatchedTerminal() {
        stopWatching();
        if (master_ >= 0) {
            close(master_);
        }
    }
    WatchedTerminal(const WatchedTerminal&) = delete;
    WatchedTerminal& operator=(const WatchedTerminal&) = delete;

    const std::string& slave() const { return slave_; }

    std::string answer(const std::string& request) {
        std::string problem;
        if (request == "watch") {
            stopWatching();
            watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (watch_ < 0 || inotify_add_watch(watch_, slave_.c_str(), IN_OPEN) < 0) {
                problem = std::string("cannot watch the terminal: ") + std::strerror(errno);
            }
        } else if (request == "unopened") {
            problem = openedSinceWatch() ? "the terminal was opened" : "";
        } else {
            problem = "unknown request";
        }
        EXPECT_EQ(problem, "") << "at the terminal, for: " << request;
        return problem.empty() ? "ok" : "fail " + problem;
    }

private:
    bool openedSinceWatch() const {
        alignas(inotify_event) char events[4096];
        return watch_ >= 0 && read(watch_, events, sizeof events) > 0;
    }

    void stopWatching() {
        if (watch_ >= 0) {
            close(watch_);
            watch_ = -1;
        }
    }

    int master_ = -1;
    int watch_ = -1;
    std::string slave_;
};

// Wine makes devices only of the ports in the prefix's port configuration, read when a session
// starts (a bare dosdevices link opens, but the system does not list it). scripts/test registers
// COM21 and COM22 there as links under the prefix's ports/ directory; this points one at a
// terminal for the length of a test.
class ConfiguredPort {
public:
    ConfiguredPort(const std::string& prefix, int comNumber, const std::string& target)
        : path_(prefix + "/ports/com" + std::to_string(comNumber)) {
        std::error_code error;
        std::filesystem::create_directories(prefix + "/ports", error);
        unlink(path_.c_str());
        if (symlink(target.c_str(), path_.c_str()) != 0) {
            ADD_FAILURE() << "cannot link " << path_ << ": " << std::strerror(errno);
            path_.clear();
        }
    }
    ~ConfiguredPort() {
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    ConfiguredPort(const ConfiguredPort&) = delete;
    ConfiguredPort& operator=(const ConfiguredPort&) = delete;

private:
    std::string path_;
};

TEST(WineCli, PortCheckFindsConfiguredPortsWithoutOpeningThem) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    WatchedTerminal terminal;
    const ConfiguredPort plain(wine.prefix, 21, terminal.slave());
    const ConfiguredPort prefixed(wine.prefix, 22, terminal.slave());
    const int exitCode = runUnderWine(
        wine, "PortCheck.*",
        {{"KIT_PORT", "COM21"},
         {"KIT_PREFIXED_PORT", "\\\\.\\COM22"},
         {"KIT_MISSING_PORT", "COM23"}},
        [&](const std::string& request) { return terminal.answer(request); },
        std::chrono::seconds(60));
    EXPECT_EQ(exitCode, 0) << "the Win32 checks failed; their output is above (a prefix older "
                              "than its port configuration: run scripts/test)";
}

// Wine's own device lists with its port configured, and a machine of USB bridges scripted
// through the seam.
TEST(WineCli, SerialPortsAndTheirUsbBridgesThroughTheSeam) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    WatchedTerminal terminal;
    const ConfiguredPort plain(wine.prefix, 21, terminal.slave());
    const int exitCode = runUnderWine(
        wine, "SerialPortsUnderWine.*:UsbBridgeThroughTheSeam.*", {{"KIT_PORT", "COM21"}},
        [](const std::string&) { return std::string("fail no peer"); }, std::chrono::seconds(60));
    EXPECT_EQ(exitCode, 0) << "the Win32 checks failed; their output is above";
}

// The console handler of a flash, called as the system calls it: Ctrl+Break and a closing
// console, which Wine does not deliver, included.
TEST(WineCli, ConsoleEventsThroughTheSeam) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    const int exitCode = runUnderWine(
        wine, "ConsoleControlThroughTheSeam.*", {},
        [](const std::string&) { return std::string("fail no peer"); }, std::chrono::seconds(60));
    EXPECT_EQ(exitCode, 0) << "the Win32 checks failed; their output is above";
}

}  // namespace
