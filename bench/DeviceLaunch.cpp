/*
 * Starts a simulated device and holds the caller until it reports ready. The plan is a copy, so
 * the added port arguments and stdout capture stay local.
 */
#include "DeviceLaunch.h"

#include <chrono>

#include "ReadyLine.h"

std::unique_ptr<ChildProcess> startDevice(LaunchPlan plan, const std::string& comName,
                                          std::string& error, std::string* devicePath) {
    plan.args.insert(plan.args.begin(), {"--port", comName});
    plan.captureStdout = true;
    std::unique_ptr<ChildProcess> device = ChildProcess::start(plan, error);
    if (!device) {
        return nullptr;
    }
    const std::optional<std::string> path = sim::waitForReady(
        [&device](std::chrono::milliseconds wait) { return device->readLine(wait); }, comName,
        std::chrono::seconds(10));
    // Returning here destroys `device`, which kills and reaps the child. `devicePath` is left
    // untouched.
    if (!path) {
        error = "the simulated device on " + comName + " never became ready";
        return nullptr;
    }
    if (devicePath != nullptr) {
        *devicePath = *path;
    }
    return device;
}
