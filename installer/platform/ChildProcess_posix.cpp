#include "ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "CommandLine.h"

extern char** environ;

namespace platform {

struct ChildProcess::Platform {
    pid_t pid = -1;
    // Readable once the program has ended, so a wait sleeps in poll; -1 where the kernel has no
    // process descriptors, and then the wait looks in short intervals.
    int pidFd = -1;
    bool ended = false;

    // Collects the program's exit status; true once it has ended.
    bool reap(bool block) {
        while (!ended) {
            int status = 0;
            const pid_t got = waitpid(pid, &status, block ? 0 : WNOHANG);
            if (got == pid || (got < 0 && errno == ECHILD)) {
                // ECHILD: reaped elsewhere (SIGCHLD ignored), so it has ended all the same.
                ended = true;
            } else if (got == 0) {
                return false;
            } else if (got < 0 && errno != EINTR) {
                ended = true;
            }
        }
        return true;
    }
};

ChildProcess::ChildProcess(std::unique_ptr<Platform> platform) : p(std::move(platform)) {}

ChildProcess::~ChildProcess() {
    if (p->pidFd >= 0) {
        close(p->pidFd);
    }
}

bool ChildProcess::waitFor(std::chrono::milliseconds step) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + step;
    while (!p->reap(false)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (p->pidFd >= 0) {
            pollfd ready{p->pidFd, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    return true;
}

void ChildProcess::wait() {
    p->reap(true);
}

StartResult startProgram(const StartRequest& request) {
    std::vector<std::string> arguments = splitArguments(request.parameters);
    arguments.insert(arguments.begin(), request.file);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // The program starts with an empty signal mask and SIGPIPE at its default, whatever this
    // process has set for its own threads.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.startFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, request.startFolder.c_str());
    }

    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, request.file.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        return StartResult{nullptr, static_cast<std::uint32_t>(failed)};
    }
    auto platform = std::make_unique<ChildProcess::Platform>();
    platform->pid = pid;
#ifdef SYS_pidfd_open
    platform->pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    return StartResult{std::make_unique<ChildProcess>(std::move(platform)), 0};
}

bool setCurrentDirectory(const std::string& folder) {
    return !folder.empty() && chdir(folder.c_str()) == 0;
}

}  // namespace platform
