#pragma once

#include <sys/types.h>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

// The device's end of the line: a pseudo-terminal master, with the slave kept open by the
// device as well so that the terminal survives the flasher's close and re-open and its
// settings (the rate) can be read at any time.
class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool open(std::string& error);
    // Hangs the line up for every user of the slave.
    void close();

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // Rate the slave's user set on the terminal; 0 when unknown.
    int baud() const;

    // Non-blocking; 0 when nothing is waiting, -1 on a hang-up or error.
    ssize_t read(std::span<std::uint8_t> buffer);
    // Waits briefly when the terminal's input is full; what still does not fit is lost, as on a
    // line whose reader has stopped.
    void write(std::span<const std::uint8_t> bytes);
    // Drops what the device sent and nobody read: a closed port receives nothing.
    void discardUnread();
    // Stops the terminal's output towards the device, as a device that no longer takes bytes
    // does to a real line: the flasher's writes then block instead of filling a buffer.
    bool stopTakingBytes();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// The "COMn" symlink that publishes the terminal; removed again when it goes.
class PortLink {
public:
    PortLink() = default;
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    bool publish(const std::string& linkPath, const std::string& target, std::string& error);
    // Only while the link still names our terminal: a device published later under the same
    // name keeps its link.
    void remove();

private:
    std::string path_;
    std::string target_;
};

// Reports other processes opening and closing the slave (inotify), so the device can tell
// when a flasher run has ended although its own descriptor keeps the terminal open.
class OpenWatch {
public:
    OpenWatch() = default;
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool start(const std::string& path, std::string& error);
    int fd() const { return fd_; }
    // +1 for each open, -1 for each close since the last call, in order.
    std::vector<int> events();

private:
    int fd_ = -1;
};

}  // namespace sim
