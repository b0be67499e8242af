#pragma once

#include <memory>
#include <string>

#include "Process.h"

// The simulated device started by `plan` with "--port comName" put in front of its arguments
// (stdout captured) and waited for until its ready line, up to 10 s. Nothing when it did not
// start or get ready, with `error` set; `devicePath`, when given, receives the terminal it
// published.
std::unique_ptr<ChildProcess> startDevice(LaunchPlan plan, const std::string& comName,
                                          std::string& error, std::string* devicePath = nullptr);
