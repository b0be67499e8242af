#pragma once

#include <QString>

#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// A pseudo-terminal published as "COMn" in the port directory: the component opens the slave
// through the link, the test plays the device on the master side.
class PtyPort {
public:
    explicit PtyPort(int comNumber);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    QString name() const;
    int master() const { return masterFd; }

    // Bytes as the device sends them.
    void send(std::string_view bytes) const;
    // Reads exactly count bytes the component wrote; fewer if none come for the time-out.
    std::string receive(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;
    // The terminal settings as the component left them.
    termios settings() const;

private:
    int number;
    int masterFd = -1;
    std::string link;
};

// The directory the component looks in for "COMn" links; also the working directory of the
// test process, so the traffic log lands there.
std::string portDirectory();

// Publishes target as "COMn" (a dangling or non-terminal target makes an unusable port).
void linkPort(int comNumber, const std::string& target);

// Processes events until the predicate holds; false after the time-out.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(3));
