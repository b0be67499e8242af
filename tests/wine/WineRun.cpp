/*
 * Runs a Win32 GoogleTest program under Wine as a child process and lets the calling test act as
 * its peer. findWine settles the paths and probes the loader; callers look at cannotStart before
 * going on. A DosDeviceLink must be in place before runUnderWine and outlive it, since the program
 * reaches the target through that link. While the program runs, its output comes back over one
 * pipe: step lines go to the caller's handler, whose answers return over a second pipe, and other
 * lines are echoed.
 */
#include "WineRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;

// A variable that is set but empty counts as unset and gives the fallback.
std::string setting(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// The environment every Wine start gets: no Mono or Gecko installers, no debug chatter, and
// no display, so that nothing can open a window.
void setWineEnvironment(const WineSetup& wine) {
    setenv("WINEPREFIX", wine.prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

// Runs the loader once with --version, its output discarded. A failed exec ends the child with
// 127, so it reads as false just like a loader that exits with an error.
bool loaderStarts(const std::string& loader) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(loader.c_str(), loader.c_str(), "--version", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A pipe may take only part of the text, so the rest is sent in further rounds; an interrupted
// write is retried and any other error ends the attempt silently.
void writeAll(int fd, const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The log lies beside the prefix directory, not in it: prefix build/wine gives build/wine.log.
std::string wineLog(const WineSetup& wine) {
    return wine.prefix + ".log";
}

}  // namespace

WineSetup findWine() {
    WineSetup wine;
    wine.loader = setting("KIT_WINE", "/usr/lib/wine/wine64");
    wine.prefix = setting("KIT_WINE_PREFIX", KIT_SOURCE_DIR "/build/wine");
    wine.program = setting("KIT_WIN32_TESTS", KIT_SOURCE_DIR "/build/win32/win32_tests.exe");
    if (access(wine.loader.c_str(), X_OK) != 0) {
        wine.cannotStart = "Wine cannot start: no loader at " + wine.loader +
                           " (Debian package wine64; scripts/test installs it)";
    } else if (!loaderStarts(wine.loader)) {
        wine.cannotStart = "Wine cannot start: " + wine.loader + " --version failed";
    }
    return wine;
}

DosDeviceLink::DosDeviceLink(const std::string& prefix, int comNumber, const std::string& target)
    : path_(prefix + "/dosdevices/com" + std::to_string(comNumber)) {
    // symlink fails on an existing name, so a link left by an earlier run has to go first.
    unlink(path_.c_str());
    if (symlink(target.c_str(), path_.c_str()) != 0) {
        ADD_FAILURE() << "cannot link " << path_ << ": " << std::strerror(errno);
        // An empty path tells the destructor that there is no link of ours to remove.
        path_.clear();
    }
}

DosDeviceLink::~DosDeviceLink() {
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

int runUnderWine(const WineSetup& wine, const std::string& filter, const Settings& settings,
                 const StepHandler& steps, std::chrono::seconds limit) {
    if (!std::filesystem::is_directory(wine.prefix + "/dosdevices") ||
        !std::filesystem::exists(wine.program)) {
        ADD_FAILURE() << "no Wine prefix at " << wine.prefix << " or no program at " << wine.program
                      << ": scripts/test prepares both";
        return -1;
    }
    // Close-on-exec keeps the parent's pipe ends out of Wine; the copies dup2 makes in the child
    // do not carry the flag and survive the exec.
    int toProgram[2];
    int fromProgram[2];
    if (pipe2(toProgram, O_CLOEXEC) != 0 || pipe2(fromProgram, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return -1;
    }
    const std::string filterArg = "--gtest_filter=" + filter;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toProgram[0], STDIN_FILENO);
        dup2(fromProgram[1], STDOUT_FILENO);
        // Wine's own messages go to a log: the wine server inherits this stream and writes
        // to it long after the run (it dumps its objects when a terminal it holds hangs up).
        const int log = open(wineLog(wine).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, STDERR_FILENO);
        }
        setWineEnvironment(wine);
        for (const auto& [name, value] : settings) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        execl(wine.loader.c_str(), wine.loader.c_str(), wine.program.c_str(), filterArg.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toProgram[0]);
    close(fromProgram[1]);
    if (pid < 0) {
        close(toProgram[1]);
        close(fromProgram[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return -1;
    }

    // Wine's own background processes may inherit the output pipe and keep it open after the
    // program has ended, so the end is the program's exit, not the end of the pipe.
    fcntl(fromProgram[0], F_SETFL, O_NONBLOCK);
    const auto deadline = Clock::now() + limit;
    std::string pending;
    int status = 0;
    bool exited = false;
    while (!exited) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the program under Wine did not end within " << limit.count() << " s";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        // The exit is asked for before the pipe is read, so the round that sees the exit still
        // drains what the program wrote last.
        exited = waitpid(pid, &status, WNOHANG) == pid;
        pollfd in{fromProgram[0], POLLIN, 0};
        if (!exited) {
            // The wait is capped at 100 ms so that a silent program's exit and the deadline are
            // still noticed.
            poll(&in, 1, 100);
        }
        char chunk[4096];
        for (ssize_t n; (n = read(fromProgram[0], chunk, sizeof chunk)) > 0;) {
            pending.append(chunk, static_cast<std::size_t>(n));
        }
        // Only whole lines are handled; a piece stays in pending until its newline comes. "@step
        // wat" followed by "ch\r\n" reaches the handler as "watch".
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            static constexpr std::string_view step = "@step ";
            if (line.compare(0, step.size(), step) == 0) {
                writeAll(toProgram[1], steps(line.substr(step.size())) + "\n");
            } else {
                std::cout << "  wine| " << line << '\n';
            }
        }
    }
    std::cout.flush();
    close(toProgram[1]);
    close(fromProgram[0]);
    if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cout << "  (Wine's own messages: " << wineLog(wine) << ")\n";
    }
    // A timeout or death by a signal gives -1, and 127 can mean that the loader could not be
    // executed.
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
