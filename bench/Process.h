#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Child processes of the bench driver: started with their own environment additions and working
// directory, timed from fork to reaping, their resources read from wait4.

struct LaunchPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> extraEnv;  // KEY=VALUE, added to the driver's environment
    std::string workDir;
    bool captureStdout = false;
    // Receives stderr, and stdout when it is not captured; empty: both are discarded.
    std::string logFile;
};

struct ProcessUsage {
    bool exited = false;  // ended on its own (not by a signal)
    int exitCode = -1;
    int signal = 0;
    double wallSeconds = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
    long peakRssKiB = 0;
};

using Clock = std::chrono::steady_clock;

// One started child. The destructor kills and reaps a child that is still running, so an early
// return never leaves a process behind.
class ChildProcess {
public:
    // Nothing (and `error` set) when the program could not be started.
    static std::unique_ptr<ChildProcess> start(const LaunchPlan& plan, std::string& error);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return Pid; }
    bool running() const { return !Usage.has_value(); }
    const std::optional<ProcessUsage>& usage() const { return Usage; }

    // Next line of the captured stdout, or nothing when none came within `timeout` or the pipe
    // closed.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Asks the child to end (SIGTERM), waits up to `grace`, then kills it.
    void stop(std::chrono::milliseconds grace);
    // Blocks until this child has ended.
    const ProcessUsage& wait();

    // Waits up to `timeout` for any running child to end and records it on its object, so that
    // each end time is taken the moment it happens even when several children run at once.
    // False when none ended in time or none is left.
    static bool reapNext(std::chrono::milliseconds timeout);

private:
    ChildProcess(pid_t pid, int stdoutFd, Clock::time_point started);
    // Reaps the child if it has ended (or blocks until it has); true once it is reaped.
    bool reap(bool block);

    pid_t Pid = -1;
    int PidFd = -1;  // readable once the child has ended
    int StdoutFd = -1;
    std::string Pending;
    Clock::time_point Started;
    std::optional<ProcessUsage> Usage;
};
