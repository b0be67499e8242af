/*
 * Starts child processes and records how each ended, with its times and memory. start() forks,
 * learns through a pipe whether the exec worked, and hands back an object that enters itself in a
 * registry shared by all children. Every end passes through reap(), which fills Usage once; an
 * empty Usage is what "running" means throughout. The registry holds plain pointers and has no
 * lock, so children must be created, reaped and destroyed without overlapping threads.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

extern char** environ;

namespace {

// Live children by pid, so that reapNext can file an end against the right object.
std::map<pid_t, ChildProcess*>& registry() {
    static std::map<pid_t, ChildProcess*> children;
    return children;
}

double seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // The key keeps its '=', so an added "PATH=/x" replaces "PATH=/bin" but leaves "PATHS=/y"
        // alone.
        const std::string key = text.substr(0, text.find('=') + 1);
        bool overridden = false;
        for (const auto& add : extra) {
            overridden = overridden || add.compare(0, key.size(), key) == 0;
        }
        if (!overridden) {
            env.push_back(text);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged until execve has read them.
// The closing null marks the end of the list for execve.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Closes its descriptor at the end of the scope, which covers the early returns in start().
// release() gives the descriptor up and leaves -1, so it is not closed twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
    int release() { return std::exchange(fd, -1); }
};

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void execChild(const LaunchPlan& plan, char** argv, char** envp, int stdoutFd,
                            int logFd, int errorFd) {
    const int nullFd = open("/dev/null", O_RDWR);
    const int sink = logFd >= 0 ? logFd : nullFd;
    // dup2 makes copies without the close-on-exec mark, so descriptors 0 to 2 survive execve while
    // the marked originals close.
    dup2(nullFd, STDIN_FILENO);
    dup2(stdoutFd >= 0 ? stdoutFd : sink, STDOUT_FILENO);
    dup2(sink, STDERR_FILENO);
    // Comes before execve, so a relative program path is looked up from workDir.
    if (!plan.workDir.empty() && chdir(plan.workDir.c_str()) != 0) {
        const int error = errno;
        (void)!write(errorFd, &error, sizeof error);
        _exit(127);
    }
    execve(plan.program.c_str(), argv, envp);
    const int error = errno;
    (void)!write(errorFd, &error, sizeof error);
    _exit(127);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const LaunchPlan& plan, std::string& error) {
    // Arguments and environment are built before the fork, because allocating memory in the child
    // is not async-signal-safe. By convention the program's own path is the first argument.
    std::vector<std::string> argTexts{plan.program};
    argTexts.insert(argTexts.end(), plan.args.begin(), plan.args.end());
    std::vector<std::string> envTexts = mergedEnvironment(plan.extraEnv);
    std::vector<char*> argv = pointers(argTexts);
    std::vector<char*> envp = pointers(envTexts);

    int out[2] = {-1, -1};
    if (plan.captureStdout && pipe2(out, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    Fd readEnd{out[0]}, writeEnd{out[1]};
    Fd log;
    if (!plan.logFile.empty()) {
        log.fd = open(plan.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    // Carries errno of a failed chdir/exec back; closes unread on a good exec.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    Fd statusRead{status[0]}, statusWrite{status[1]};

    // Taken before the fork, so the wall time includes starting the program.
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        execChild(plan, argv.data(), envp.data(), writeEnd.fd, log.fd, statusWrite.fd);
    }
    // The parent must drop its own write end, or the read below would never see the pipe close and
    // would block after a good exec.
    close(statusWrite.release());
    // For the same reason: with this end open, readLine() could not notice that the child had
    // closed its stdout.
    if (writeEnd.fd >= 0) {
        close(writeEnd.release());
    }

    // The object exists before the exec result is known, so that a failed child can be reaped
    // through it.
    std::unique_ptr<ChildProcess> child(new ChildProcess(pid, readEnd.release(), started));
    int childErrno = 0;
    ssize_t got;
    // Blocks until the exec settles: 0 bytes when it worked and closed the pipe, or one whole int
    // holding errno when it failed.
    do {
        got = read(statusRead.fd, &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof childErrno) {
        error = plan.program + ": " + std::strerror(childErrno);
        child->wait();
        return nullptr;
    }
    return child;
}

// Where pidfd_open fails, PidFd is -1 and reapNext() passes over this child; wait() still works,
// as it goes by pid.
ChildProcess::ChildProcess(pid_t pid, int stdoutFd, Clock::time_point started)
    : Pid(pid),
      PidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))),
      StdoutFd(stdoutFd),
      Started(started) {
    registry()[Pid] = this;
}

ChildProcess::~ChildProcess() {
    // Only an unreaped child may be signalled: once reaped, its pid can belong to another process.
    if (running()) {
        kill(Pid, SIGKILL);
        wait();
    }
    registry().erase(Pid);
    for (int fd : {PidFd, StdoutFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// The one place where Usage is set. The loop repeats only after an interrupted wait4; with `block`
// false, a child still at work gives 0 and the answer false.
bool ChildProcess::reap(bool block) {
    while (running()) {
        int status = 0;
        struct rusage usage {};
        const pid_t got = wait4(Pid, &status, block ? 0 : WNOHANG, &usage);
        const auto ended = Clock::now();
        if (got == Pid) {
            ProcessUsage u;
            u.exited = WIFEXITED(status);
            u.exitCode = u.exited ? WEXITSTATUS(status) : -1;
            u.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            u.wallSeconds = std::chrono::duration<double>(ended - Started).count();
            u.userSeconds = seconds(usage.ru_utime);
            u.systemSeconds = seconds(usage.ru_stime);
            // Linux gives ru_maxrss in KiB, so no conversion is needed.
            u.peakRssKiB = usage.ru_maxrss;
            Usage = u;
        } else if (got == 0) {
            return false;
        } else if (errno != EINTR) {
            Usage = ProcessUsage{};  // not ours to wait for any more
        }
    }
    return true;
}

// After reap(true) Usage is always set, so it can be read at once. A second call returns the same
// record.
const ProcessUsage& ChildProcess::wait() {
    reap(true);
    return *Usage;
}

bool ChildProcess::reapNext(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<ChildProcess*> children;
        // The two vectors grow together, so fds[i] belongs to children[i]. They are rebuilt each
        // round, which leaves out children already reaped.
        for (const auto& [pid, child] : registry()) {
            if (child->running() && child->PidFd >= 0) {
                fds.push_back(pollfd{child->PidFd, POLLIN, 0});
                children.push_back(child);
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (fds.empty() || left.count() < 0) {
            return false;
        }
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        bool reaped = false;
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                // reap() stands first in the ||, since the other order would skip it after the
                // first success. One call can therefore record several ends, and callers find them
                // through running().
                reaped = children[i]->reap(false) || reaped;
            }
        }
        if (reaped) {
            return true;
        }
    }
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (!running()) {
        return;
    }
    kill(Pid, SIGTERM);
    if (PidFd >= 0) {
        pollfd p{PidFd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(grace.count()));
    }
    // The poll result is not consulted; reap() itself tells whether the child ended in time.
    if (!reap(false)) {
        kill(Pid, SIGKILL);
        wait();
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (StdoutFd >= 0) {
        // Looked at before the deadline, so a line already buffered is returned even with a zero
        // timeout. Reading "a\nb" returns "a" and keeps "b" in Pending for later.
        const auto newline = Pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = Pending.substr(0, newline);
            Pending.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{StdoutFd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t got = read(StdoutFd, chunk, sizeof chunk);
        if (got > 0) {
            // A line may arrive in several pieces or exceed the chunk; Pending collects them until
            // a newline shows up.
            Pending.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // Ends the loop and makes later calls return nothing at once. Text after the last
            // newline is not handed out.
            close(StdoutFd);
            StdoutFd = -1;
        }
    }
    return std::nullopt;
}
