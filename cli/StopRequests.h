#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

// How the console asks the command line to stop.
enum class StopRequest : std::uint8_t {
    Interrupt,  // Ctrl+C
    Now,        // Ctrl+Break; SIGTERM or SIGHUP on POSIX
    Closing,    // Windows: the console window is being closed (the system ends the process soon)
};

// While it lives, the console's stop requests reach `handler` on the thread that made it, through
// that thread's event loop, instead of ending the process; afterwards the system's handling comes
// back. One at a time.
class StopRequests : public QObject {
public:
    explicit StopRequests(std::function<void(StopRequest)> handler);
    ~StopRequests() override;
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Windows ends a process as soon as the handler of a closing console returns, and at the
    // latest about 5 s after the close: the handler waits (at most 4.5 s) until this is called,
    // so that the records are on the spool and the console is put back first.
    void readyToEnd();

    // The system's handler hands each request over here, on the thread that made the watch.
    void take(StopRequest request);

private:
    std::function<void(StopRequest)> Handler;
    struct Private;
    std::unique_ptr<Private> d;
};
