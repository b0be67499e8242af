/*
 * Starts a program and blocks until it has ended, or returns the start's error code without
 * waiting.
 */
#include "ChildProcess.h"

namespace platform {

std::uint32_t startAndWait(const std::string& file, const std::string& parameters) {
    StartRequest request;
    request.file = file;
    request.parameters = parameters;
    StartResult started = startProgram(request);
    if (!started.process) {
        return started.error;
    }
    started.process->wait();
    return 0;
}

}  // namespace platform
