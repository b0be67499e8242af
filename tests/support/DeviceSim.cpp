/*
 * Starts the simulated device with fork and exec, reads its standard output through a pipe until
 * it reports ready, and later stops and reaps it. The constructor creates the directory and sets
 * the environment before the fork, so the child inherits both. The stopping and status methods go
 * through reap, which is the one place that collects the exit status and clears the process id.
 * Transcript and flash contents are read from files the device writes, so the flash dump needs a
 * stop first.
 */
#include "DeviceSim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "HexFiles.h"
#include "ReadyLine.h"

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline gives 0, because a negative timeout would make poll wait forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

DeviceSim::DeviceSim(std::vector<std::string> extraArgs, std::string comName)
    : comName_(std::move(comName)) {
    std::string pattern = std::filesystem::temp_directory_path() / "devicesim-XXXXXX";
    // mkdtemp replaces the X characters in place. portDir_ is set only after it succeeds, so the
    // destructor removes only a directory created here.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    portDir_ = pattern;
    setenv("NORVCOMM_PORT_DIR", portDir_.c_str(), 1);
    start(extraArgs);
}

DeviceSim::~DeviceSim() {
    stop();
    if (!portDir_.empty()) {
        // With an error code remove_all reports failure without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(portDir_, ignored);
    }
}

std::string DeviceSim::transcriptPath() const {
    return portDir_ + "/transcript.txt";
}

std::string DeviceSim::flashPath() const {
    return portDir_ + "/flash.hex";
}

void DeviceSim::start(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{DEVICESIM_PATH,   "--port",      comName_,   "--transcript",
                                  transcriptPath(), "--flash-out", flashPath()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // These pointers refer into args, so args must be complete before the loop and stay unchanged
    // until execv.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // Taken before the fork. If the test process dies before prctl takes effect, no signal
    // follows, but getppid then differs and the child exits.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test process that dies must not leave its device behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        // The duplicate does not inherit O_CLOEXEC, so stdout survives execv while both original
        // pipe ends close.
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held the write end, read would never report end of file after the child
    // exits.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }

    // Everything the device said, for the failure message; lines are taken from its front.
    std::string said;
    std::size_t taken = 0;
    const sim::LineSource nextLine =
        [&](std::chrono::milliseconds wait) -> std::optional<std::string> {
        const auto deadline = Clock::now() + wait;
        // Reads only when no complete line is buffered. If one read brings "a\nb\n", the first
        // call returns "a" and sets taken to 2; the next returns "b" without polling.
        while (said.find('\n', taken) == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, remainingMs(deadline)) <= 0) {
                return std::nullopt;
            }
            char buffer[256];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                return std::nullopt;
            }
            said.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t end = said.find('\n', taken);
        std::string line = said.substr(taken, end - taken);
        taken = end + 1;
        return line;
    };
    const std::optional<std::string> path =
        sim::waitForReady(nextLine, comName_, std::chrono::seconds(5));
    close(out[0]);
    if (!path) {
        ADD_FAILURE() << "devicesim did not get ready; it said: \"" << said << "\"";
        stop();
        return;
    }
    devicePath_ = *path;
}

bool DeviceSim::reap(bool block) const {
    if (pid_ <= 0) {
        return true;
    }
    int status = 0;
    const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        status_ = r == pid_ ? status : -1;
        // A reaped process id can be reused by the system, so it is cleared to keep stop from
        // signalling a stranger.
        pid_ = -1;
        return true;
    }
    return false;
}

bool DeviceSim::running() const {
    return !reap(false);
}

bool DeviceSim::waitForExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Checks before looking at the clock, so a timeout of 0 still notices a finished child.
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void DeviceSim::stop(int signal) {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, signal);
    if (!waitForExit(5000)) {
        ADD_FAILURE() << "devicesim ignored signal " << signal;
        // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end.
        kill(pid_, SIGKILL);
        reap(true);
    }
}

std::vector<sim::TranscriptLine> DeviceSim::transcript() const {
    std::ifstream file(transcriptPath(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A running device may be halfway through its last line.
    text.resize(text.rfind('\n') + 1);
    std::istringstream in(text);
    std::vector<sim::TranscriptLine> lines;
    std::string error;
    if (!sim::readTranscript(in, lines, error)) {
        ADD_FAILURE() << error;
    }
    return lines;
}

std::vector<std::uint8_t> DeviceSim::flash() const {
    return readHexImage(flashPath());
}
