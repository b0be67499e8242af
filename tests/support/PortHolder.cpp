/*
 * Keeps a terminal device open from a second process, optionally under another user. The
 * constructor forks a shell command and waits until its standard input is the device; the
 * destructor kills and reaps it.
 */
#include "PortHolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

PortHolder::PortHolder(const std::string& devicePath, Kind kind, uid_t user) : kind_(kind) {
    // exec replaces the shell, so pid_ is the cat or sleep process itself and killing it releases
    // the device. $0 is the device path passed after the script.
    const char* script =
        kind == Kind::Reading ? "exec cat <\"$0\" >/dev/null 2>&1" : "exec sleep 600 <\"$0\"";
    pid_ = fork();
    if (pid_ == 0) {
        // The user id changes last, because without root the two group calls would be refused.
        if (user != static_cast<uid_t>(-1) &&
            (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
            _exit(127);
        }
        execl("/bin/sh", "sh", "-c", script, devicePath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    // Open once its input is the terminal.
    const std::string input = "/proc/" + std::to_string(pid_) + "/fd/0";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!holding_ && std::chrono::steady_clock::now() < deadline) {
        char target[256] = {};
        // readlink adds no terminator; the zeroed buffer and the spare byte supply it.
        const ssize_t n = readlink(input.c_str(), target, sizeof target - 1);
        holding_ = n > 0 && devicePath == target;
        if (!holding_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!holding_) {
        ADD_FAILURE() << "the holder did not open " << devicePath;
    }
}

PortHolder::~PortHolder() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

const char* PortHolder::command() const {
    return kind_ == Kind::Reading ? "cat" : "sleep";
}
