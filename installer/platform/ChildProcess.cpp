#include "ChildProcess.h"

namespace platform {

std::uint32_t startAndWait(const std::string& file, const std::string& parameters) {
    StartResult started = startProgram(StartRequest{file, parameters, 0});
    if (!started.process) {
        return started.error;
    }
    started.process->wait();
    return 0;
}

}  // namespace platform
