// Started by the elevated-mode tests with the command line under test. Its task is chosen by
// PROBE_TASK: "none" registers no handler, "return:N" returns N, "abort" and "com:N" throw the
// mode's two known errors, "other" throws anything else. The handler writes the parameter text
// it got to PROBE_OUT. With PROBE_UID set (POSIX) the probe first becomes that user. Exit code
// 200 means the start-up check returned (no switch); an exit handler leaves PROBE_OUT.atexit
// behind, which a process that ends at once never does. The Windows tests run it under Wine too.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "RunElevatedSupport.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void markExitHandlers() {
    std::ofstream(env("PROBE_OUT") + ".atexit") << "ran";
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    if (!env("PROBE_UID").empty()) {
        const auto uid = static_cast<uid_t>(std::stoul(env("PROBE_UID")));
        if (setgid(uid) != 0 || setuid(uid) != 0) {
            return 201;
        }
    }
#endif
    std::atexit(markExitHandlers);
    const std::string task = env("PROBE_TASK");
    if (task != "none") {
        RunElevatedSupport::ElevatedTaskHandler = [task](const std::string& parameters) {
            std::ofstream(env("PROBE_OUT"), std::ios::binary) << parameters;
            if (task == "abort") {
                throw RunElevatedSupport::Abort();
            }
            if (task.rfind("com:", 0) == 0) {
                throw RunElevatedSupport::ComError(std::stoi(task.substr(4)), "COM failure");
            }
            if (task.rfind("return:", 0) == 0) {
                return static_cast<std::uint32_t>(std::stoul(task.substr(7)));
            }
            throw 42;
        };
    }
    RunElevatedSupport::HandleElevatedTaskSwitch(argc, argv);
    return 200;
}
