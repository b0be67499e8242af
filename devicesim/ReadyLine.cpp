/*
 * Formats the line that announces a published port and waits for that same line. Both sides use
 * one formatter, so what is printed and what is matched stay alike.
 */
#include "ReadyLine.h"

namespace sim {

std::string readyLine(const std::string& comName, const std::string& devicePath) {
    return "ready " + comName + " " + devicePath;
}

std::optional<std::string> waitForReady(const LineSource& nextLine, const std::string& comName,
                                        std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // The empty path leaves a trailing space, "ready COM1 ", so a line for COM12 does not match.
    const std::string prefix = readyLine(comName, "");
    const auto deadline = Clock::now() + timeout;
    for (auto left = timeout; left.count() > 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())) {
        const std::optional<std::string> line = nextLine(left);
        if (!line) {
            break;
        }
        if (line->rfind(prefix, 0) == 0 && line->size() > prefix.size()) {
            return line->substr(prefix.size());
        }
    }
    return std::nullopt;
}

}  // namespace sim
