#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// The line the simulated device prints once its port is published, "ready COMn <device path>",
// and the one routine that starts to wait for it: the tests' DeviceSim and every bench use it.
namespace sim {

std::string readyLine(const std::string& comName, const std::string& devicePath);

// The next line of the device's standard output, waiting up to the given time; nothing when
// none came or the output closed.
using LineSource = std::function<std::optional<std::string>(std::chrono::milliseconds)>;

// Reads lines until the ready line for `comName` or until `timeout` has passed; the device path
// it names, or nothing.
std::optional<std::string> waitForReady(const LineSource& nextLine, const std::string& comName,
                                        std::chrono::milliseconds timeout);

}  // namespace sim
