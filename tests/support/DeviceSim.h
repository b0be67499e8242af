#pragma once

#include <sys/types.h>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "Transcript.h"

// Runs the simulated device as a child process for one test. Each instance gets its own
// temporary port directory, which it also sets as NORVCOMM_PORT_DIR in this process (the last
// instance created wins), so tests in separate processes can run in parallel.
class DeviceSim {
public:
    // Starts devicesim with --port, --transcript and --flash-out in the port directory plus
    // `extraArgs`, and waits up to 5 s for its ready line. A start that fails is reported as a
    // test failure; running() is then false.
    explicit DeviceSim(std::vector<std::string> extraArgs, std::string comName = "COM7");
    ~DeviceSim();
    DeviceSim(const DeviceSim&) = delete;
    DeviceSim& operator=(const DeviceSim&) = delete;

    const std::string& comName() const { return comName_; }
    const std::string& devicePath() const { return devicePath_; }  // /dev/pts/N
    const std::string& portDir() const { return portDir_; }
    std::string transcriptPath() const;
    std::string flashPath() const;

    // Sends `signal` and waits (SIGKILL after 5 s); transcript and dump are complete afterwards.
    void stop(int signal = SIGTERM);
    bool running() const;
    // Waits up to `timeoutMs` for the program to end by itself; true when it has.
    bool waitForExit(int timeoutMs);
    // Exit status as waitpid reports it; -1 while running or never started.
    int exitStatus() const { return status_; }

    // The transcript as far as it has been written.
    std::vector<sim::TranscriptLine> transcript() const;
    // The 128 KiB flash from the --flash-out dump (after stop); empty without a readable dump.
    std::vector<std::uint8_t> flash() const;

private:
    void start(const std::vector<std::string>& extraArgs);
    bool reap(bool block) const;

    std::string comName_;
    std::string portDir_;
    std::string devicePath_;
    mutable pid_t pid_ = -1;
    mutable int status_ = -1;
};
