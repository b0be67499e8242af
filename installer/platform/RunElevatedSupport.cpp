/*
 * Decides at start-up whether the process runs the registered task in place of its normal work,
 * and turns the task's result or exception into the exit code. The check looks for the switch,
 * rebuilds the other arguments as one text, hands that to the handler and ends the process. The
 * handler must be registered before the check, or the mode ends with 127.
 */
#include "RunElevatedSupport.h"

#include "SystemQueries.h"

namespace RunElevatedSupport {

TaskHandler ElevatedTaskHandler;

namespace {

std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool isSwitch(const std::string& argument) {
    const std::string upper = upperCase(argument);
    // The length is compared first, so upper[0] exists. Marker itself is not converted and has to
    // stay in capitals.
    return upper.size() == Marker.size() + 1 && (upper[0] == '/' || upper[0] == '-') &&
           std::string_view(upper).substr(1) == Marker;
}

std::string quotedIfBlank(const std::string& argument) {
    if (argument.find(' ') == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    for (char c : argument) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

}  // namespace

bool UserIsAdministrator() {
    return platform::userIsAdministrator();
}

bool ProcessIsElevated() {
    return platform::processIsElevated();
}

bool HasElevatedTaskSwitch(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (isSwitch(arguments[i])) {
            return true;
        }
    }
    return false;
}

std::string ArgumentsWithoutSwitch(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!isSwitch(argument)) {
            text += quotedIfBlank(argument) + ' ';
        }
    }
    // An empty argument adds just a blank, so empty ones at either end vanish here: "", "a", ""
    // give "a".
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::uint32_t ElevatedTaskExitCode(const std::vector<std::string>& arguments) {
    std::uint32_t exitCode = ErrorGenFailure;
    try {
        // Inside the try because the query may throw, which then gives 31.
        if (!ProcessIsElevated()) {
            exitCode = ErrorAccessDenied;
        } else if (ElevatedTaskHandler) {
            exitCode = ElevatedTaskHandler(ArgumentsWithoutSwitch(arguments));
        } else {
            exitCode = ErrorProcNotFound;
        }
    } catch (const Abort&) {
        exitCode = ErrorCancelled;
    } catch (const ComError& error) {
        exitCode = static_cast<std::uint32_t>(error.code());
    } catch (...) {
        exitCode = ErrorGenFailure;
    }
    // Checked after the try, so a 259 from the handler and one from a ComError are both replaced.
    return exitCode == StillActive ? ErrorGenFailure : exitCode;
}

void HandleElevatedTaskSwitch(const std::vector<std::string>& arguments) {
    if (HasElevatedTaskSwitch(arguments)) {
        platform::endProcessNow(ElevatedTaskExitCode(arguments));
    }
}

void HandleElevatedTaskSwitch(int argc, char** argv) {
    HandleElevatedTaskSwitch(platform::programArguments(argc, argv));
}

}  // namespace RunElevatedSupport
