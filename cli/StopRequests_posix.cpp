/*
 * Carries signals from the handler to the Qt event loop through a pipe. The handler writes the
 * signal number as one byte, and the notifier on the other end reads it on the watch's thread and
 * calls take. Setup and teardown run in opposite orders, so that the handler finds an open pipe.
 */
#include "StopRequests.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The signal handler's end of the pipe; -1 while no watch lives.
std::atomic<int> WriteEnd{-1};

constexpr int Watched[] = {SIGINT, SIGTERM, SIGHUP};

// A signal can land between a failed call and its check of errno, so errno is put back after the
// write.
void onSignal(int signal) {
    const int saved = errno;
    const int fd = WriteEnd.load();
    if (fd >= 0) {
        const char code = static_cast<char>(signal);
        // A full pipe drops the request: plenty are waiting to be read then.
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &code, 1);
    }
    errno = saved;
}

StopRequest requestOf(int signal) {
    return signal == SIGINT ? StopRequest::Interrupt : StopRequest::Now;
}

}  // namespace

struct StopRequests::Private {
    int pipe[2] = {-1, -1};
    struct sigaction previous[std::size(Watched)] = {};
    QSocketNotifier* notifier = nullptr;
};

StopRequests::StopRequests(std::function<void(StopRequest)> handler)
    : Handler(std::move(handler)), d(std::make_unique<Private>()) {
    if (::pipe2(d->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot watch for Ctrl+C: no pipe");
    }
    d->notifier = new QSocketNotifier(d->pipe[0], QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        char code = 0;
        // Reads until the pipe is empty. The pipe does not block, so the last read fails instead
        // of halting the event loop.
        while (::read(d->pipe[0], &code, 1) == 1) {
            take(requestOf(code));
        }
    });
    // Set before the handlers are installed, so that the first signal is not dropped.
    WriteEnd.store(d->pipe[1]);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Watched); ++i) {
        sigaction(Watched[i], &action, &d->previous[i]);
    }
}

StopRequests::~StopRequests() {
    // The former handlers return before the pipe closes.
    for (std::size_t i = 0; i < std::size(Watched); ++i) {
        sigaction(Watched[i], &d->previous[i], nullptr);
    }
    WriteEnd.store(-1);
    // The notifier goes before the descriptor it watches.
    delete d->notifier;
    ::close(d->pipe[0]);
    ::close(d->pipe[1]);
}

void StopRequests::take(StopRequest request) {
    Handler(request);
}

void StopRequests::readyToEnd() {}
