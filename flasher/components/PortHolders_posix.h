#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

// Who else has a terminal open. Linux lets any number of programs open one terminal, and a
// second reader eats the device's answers; the lock and the exclusive mode only keep out those
// who come later. So the serial component refuses a port that another process already holds,
// as Windows does, and the command line names the holder.
namespace portholders {

struct Holder {
    pid_t pid = 0;
    std::string command;  // the process's name, as the system shows it
};

// Processes other than this one with the terminal at `devicePath` open, found by their open
// descriptors, in the order of their ids. A process that holds the master of a pseudo-terminal
// is that terminal's device, not a competitor. The system hides the descriptors of other users'
// processes from an ordinary user: those are not found.
std::vector<Holder> otherHolders(const std::string& devicePath);

}  // namespace portholders
