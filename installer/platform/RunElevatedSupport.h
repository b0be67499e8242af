#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Administrator rights and the elevated-task mode: started with the marker switch among its
// arguments, the program runs one registered task with the rights it was started with and ends
// at once, before any window exists.
namespace RunElevatedSupport {

// The switch is this marker right behind "/" or "-", in any letter case, as one argument.
inline constexpr std::string_view Marker = "7E31A9D04F2B8C6655E0D3A19B47F2C8";

// Windows codes the mode ends with.
inline constexpr std::uint32_t ErrorAccessDenied = 5;
inline constexpr std::uint32_t ErrorGenFailure = 31;
inline constexpr std::uint32_t ErrorProcNotFound = 127;
inline constexpr std::uint32_t StillActive = 259;
inline constexpr std::uint32_t ErrorCancelled = 1223;

// Thrown by a task to stop without any message; the mode then ends with ErrorCancelled.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// A COM-style failure; the mode ends with its HRESULT.
class ComError : public std::runtime_error {
public:
    ComError(std::int32_t hresult, const std::string& message)
        : std::runtime_error(message), Code(hresult) {}
    std::int32_t code() const { return Code; }

private:
    std::int32_t Code;
};

// The task: takes the arguments without the switch (ArgumentsWithoutSwitch) and returns the
// process's exit code.
using TaskHandler = std::function<std::uint32_t(const std::string& parameters)>;

// Empty until the wizard's start-up code registers its task.
extern TaskHandler ElevatedTaskHandler;

// Whether the user is a member of the administrators; may throw (see platform::
// userIsAdministrator).
bool UserIsAdministrator();
// Whether the process runs elevated; on systems other than Windows, as root.
bool ProcessIsElevated();

// Whether the switch is among `arguments` from number 1 on (number 0 is the program's path).
bool HasElevatedTaskSwitch(const std::vector<std::string>& arguments);

// `arguments` from number 0 on without the switch, as one text: each argument followed by a
// blank, in double quotes with its own quotes doubled when it holds a blank; blanks at both ends
// removed.
std::string ArgumentsWithoutSwitch(const std::vector<std::string>& arguments);

// The exit code the mode ends with: 5 when the process is not elevated, else the handler's
// result for ArgumentsWithoutSwitch, or 127 without a handler. An Abort gives 1223, a ComError
// its HRESULT, any other exception 31; 259 (which reads as "still running") becomes 31.
std::uint32_t ElevatedTaskExitCode(const std::vector<std::string>& arguments);

// The start-up check. Returns only when the switch is absent; otherwise runs the task and ends
// the process at once with ElevatedTaskExitCode (platform::endProcessNow).
void HandleElevatedTaskSwitch(const std::vector<std::string>& arguments);
// The same for the program's own arguments (platform::programArguments).
void HandleElevatedTaskSwitch(int argc, char** argv);

}  // namespace RunElevatedSupport
