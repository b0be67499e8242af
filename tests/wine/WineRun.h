#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs the Win32 test program under Wine and plays the native side of its checks.
struct WineSetup {
    std::string loader;   // the Wine program loader
    std::string prefix;   // the Wine prefix scripts/test prepares
    std::string program;  // the cross-built test program
    // Why Wine cannot start at all; empty when it can.
    std::string cannotStart;
};

// Loader, prefix and program from KIT_WINE, KIT_WINE_PREFIX and KIT_WIN32_TESTS, each with a
// default under the build tree. Runs the loader once to see that it starts.
WineSetup findWine();

// The prefix's "comN" device link to a terminal, removed again on destruction.
class DosDeviceLink {
public:
    DosDeviceLink(const std::string& prefix, int comNumber, const std::string& target);
    ~DosDeviceLink();
    DosDeviceLink(const DosDeviceLink&) = delete;
    DosDeviceLink& operator=(const DosDeviceLink&) = delete;

private:
    std::string path_;
};

using Settings = std::vector<std::pair<std::string, std::string>>;
// Answers one "@step" request of the program with the line to send back.
using StepHandler = std::function<std::string(const std::string& request)>;

// Runs the tests of the program that `filter` selects, with `settings` in its environment,
// echoing its output and answering its step requests. The program's exit code; -1 when it
// could not run or was stopped after `limit`.
int runUnderWine(const WineSetup& wine, const std::string& filter, const Settings& settings,
                 const StepHandler& steps, std::chrono::seconds limit);
