#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A program started by startProgram. The caller waits for its end, either at once (wait) or in
// small steps (waitFor) so that it can keep its own window painted meanwhile. There is no time
// limit: a program that never ends is waited for forever. Destroying the object before the
// program has ended leaves the program running.
class ChildProcess {
public:
    struct Platform;

    explicit ChildProcess(std::unique_ptr<Platform> platform);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Waits up to `step` for the program to end; true once it has ended. It sleeps while it
    // waits and returns as soon as the program ends.
    bool waitFor(std::chrono::milliseconds step);
    // Blocks until the program has ended.
    void wait();

private:
    std::unique_ptr<Platform> p;
};

struct StartRequest {
    std::string file;  // the program, UTF-8
    // Its command-line text after the program's name. On Windows it is handed over as it is;
    // elsewhere it is split into arguments by the Windows rules (splitArguments) and no shell
    // ever sees it.
    std::string parameters;
    // Window that owns anything the start shows (a Windows window handle as a number; 0 for
    // none). Ignored where there is no such thing.
    std::uintptr_t ownerWindow = 0;
    // The program's current directory, UTF-8; empty: this process's current directory. On
    // Windows an elevated program does not reliably inherit the current directory, so a caller
    // that needs one names it here.
    std::string startFolder;
    // Windows: no Internet-zone check, which shows a security prompt on every start of an
    // unsigned program from a downloaded kit. Only for the kit's own programs, never for an
    // outside one. Ignored elsewhere.
    bool skipZoneCheck = false;
};

struct StartResult {
    std::unique_ptr<ChildProcess> process;  // empty when the program could not be started
    std::uint32_t error = 0;                // then the system's code for why (never 0)
};

// Starts a program with the default verb, its window shown normally, in the process's
// environment and in the request's start folder. A program that cannot be started (missing, not
// executable, a start the user declined) fails at once.
StartResult startProgram(const StartRequest& request);

// Starts `file` without an owner window, in the current directory, and waits for its end. 0 when
// it was started and has ended (its own exit code is not looked at); otherwise the system's code
// for the failed start.
std::uint32_t startAndWait(const std::string& file, const std::string& parameters);

// Makes `folder` the process's current directory, which programs started later inherit.
bool setCurrentDirectory(const std::string& folder);

}  // namespace platform
