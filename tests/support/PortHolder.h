#pragma once

#include <sys/types.h>

#include <string>

// Another program with a terminal open for as long as the object lives, as a terminal program
// or a service holds a port: `cat` reading it (it eats whatever arrives) or `sleep` holding it
// without a read. Neither takes a lock. Started through the shell with the terminal as its
// input, as `user` when given (a user id other than -1); the constructor waits up to 5 s until
// the process has the terminal open.
class PortHolder {
public:
    enum class Kind { Reading, Silent };

    PortHolder(const std::string& devicePath, Kind kind, uid_t user = static_cast<uid_t>(-1));
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    pid_t pid() const { return pid_; }
    // "cat" or "sleep": the command the system shows for it.
    const char* command() const;
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    Kind kind_;
    bool holding_ = false;
};
