#include "Simulator.h"

#include <poll.h>
#include <stdlib.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "IntelHex.h"
#include "PortNames_posix.h"
#include "ReadyLine.h"

namespace sim {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

// Beyond this many paced bytes in flight the terminal is left unread, so a writer that outruns
// the line rate is held back by the terminal's buffer instead of growing ours without end.
constexpr std::size_t maxRxBacklog = 16384;

void onStopSignal(int) {
    stopSignal = 1;
}

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Stop signals stay blocked except inside ppoll, so none is lost between a check and a wait.
sigset_t blockStopSignals() {
    sigset_t stopSet;
    sigemptyset(&stopSet);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stopSet, s);
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stopSet, &previous);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigdelset(&previous, s);
    }
    return previous;
}

}  // namespace

Simulator::Simulator(const Options& options)
    : options_(options),
      flash_(options.bootStart),
      rx_(options.pacing),
      tx_(transcript_, options.pacing),
      device_(options, flash_, transcript_, tx_),
      startNs_(monotonicNs()) {}

Micros Simulator::now() const {
    return (monotonicNs() - startNs_) / 1000;
}

int Simulator::baud(Micros at) {
    const int current = pty_.baud();
    if (current != baud_) {
        baud_ = current;
        transcript_.state(at, baud_, "baud " + std::to_string(baud_));
    }
    return baud_;
}

bool Simulator::loadFlash(std::string& error) {
    std::vector<std::uint8_t> image(FlashModel::size, 0xFF);
    if (options_.bootImage.empty()) {
        flash_.fillBootPattern();
    } else {
        if (!intelhex::readFile(options_.bootImage, image, error)) {
            return false;
        }
        flash_.loadBootBlock(image);
    }
    if (!options_.flashIn.empty()) {
        std::fill(image.begin(), image.end(), 0xFF);
        if (!intelhex::readFile(options_.flashIn, image, error)) {
            return false;
        }
        flash_.loadApplication(image);
    }
    return true;
}

bool Simulator::setUp(std::string& error) {
    if (!options_.portDir.empty()) {
        setenv("NORVCOMM_PORT_DIR", options_.portDir.c_str(), 1);
    }
    const std::string linkPath = portnames::linkPath(portnames::comNumber(options_.port));
    if (linkPath.empty()) {
        error = "no port directory: set NORVCOMM_PORT_DIR or --port-dir";
        return false;
    }
    if (!loadFlash(error)) {
        return false;
    }
    if (!options_.transcript.empty() && !transcript_.open(options_.transcript)) {
        error = options_.transcript + ": cannot create";
        return false;
    }
    if (!pty_.open(error) || !watch_.start(pty_.slavePath(), error) ||
        !link_.publish(linkPath, pty_.slavePath(), error)) {
        return false;
    }
    baud_ = pty_.baud();
    device_.powerUp(now(), baud_);
    std::printf("%s\n", readyLine(options_.port, pty_.slavePath()).c_str());
    std::fflush(stdout);
    return true;
}

int Simulator::run() {
    const sigset_t waitMask = blockStopSignals();
    std::string error;
    if (!setUp(error)) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        return 1;
    }
    while (!stopping_ && !stopSignal) {
        step();
        if (!stopping_ && !stopSignal && !wait(waitMask)) {
            break;
        }
    }
    finish();
    return 0;
}

bool Simulator::wait(const sigset_t& waitMask) {
    std::optional<Micros> deadline = device_.nextDeadline();
    for (const auto& due : {rx_.nextDue(), tx_.nextDue()}) {
        if (due) {
            deadline = deadline ? std::min(*deadline, *due) : *due;
        }
    }
    timespec timeout{};
    if (deadline) {
        const Micros left = std::max<Micros>(0, *deadline - now());
        timeout.tv_sec = static_cast<time_t>(left / 1000000);
        timeout.tv_nsec = static_cast<long>(left % 1000000 * 1000);
    }
    const int readFd = rx_.backlog() < maxRxBacklog ? pty_.masterFd() : -1;
    pollfd fds[2] = {{readFd, POLLIN, 0}, {watch_.fd(), POLLIN, 0}};
    const int ready = ppoll(fds, 2, deadline ? &timeout : nullptr, &waitMask);
    if (ready < 0 && errno != EINTR) {
        std::perror("devicesim: ppoll");
        return false;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        readTerminal();
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        watchOpens();
    }
    return true;
}

void Simulator::step() {
    const Micros t = now();
    while (const auto byte = rx_.popDue(t)) {
        device_.receive(*byte);
        if (device_.vanishing()) {
            vanish();
            return;
        }
    }
    // Before the answer that lets the flasher write again goes out.
    if (device_.stalled() && !stopped_) {
        stopped_ = true;
        if (!pty_.stopTakingBytes()) {
            std::perror("devicesim: tcflow");
        }
    }
    device_.tick(t);
    if (device_.vanishing()) {
        vanish();
        return;
    }
    if (const auto due = tx_.nextDue(); due && *due <= t) {
        const TxLine::Output out = tx_.advance(t, baud(t));
        pty_.write(out.bytes);
        if (opens_ == 0) {
            pty_.discardUnread();
        }
        for (AfterSent action : out.actions) {
            if (action == AfterSent::EnterBootloader) {
                device_.enterBootloader(t, baud_);
            }
        }
    }
    endRunIfDone();
}

void Simulator::readTerminal() {
    // One read per wake-up: a writer that never pauses must not keep the loop from its timers
    // and from the stop signals, which are only taken in ppoll.
    std::uint8_t buffer[4096];
    const ssize_t n = pty_.read(buffer);
    if (n > 0) {
        const Micros t = now();
        rx_.arrive(std::span(buffer, static_cast<std::size_t>(n)), t, baud(t));
    }
}

void Simulator::watchOpens() {
    for (int change : watch_.events()) {
        opens_ = std::max(0, opens_ + change);
        const Micros t = now();
        transcript_.state(t, baud(t), change > 0 ? "open" : "close");
        if (opens_ == 0) {
            pty_.discardUnread();
            portClosed_ = true;
        }
    }
    endRunIfDone();
}

void Simulator::endRunIfDone() {
    // Judged once everything sent before the close has been handled. A close before any
    // bootloader command, such as the one for a rate change, belongs to the run.
    if (!portClosed_ || rx_.nextDue() || tx_.nextDue()) {
        return;
    }
    portClosed_ = false;
    if (!device_.bootloaderCommandSeen()) {
        return;
    }
    const Micros t = now();
    ++runs_;
    transcript_.state(t, baud(t), "run-end " + std::to_string(runs_));
    if (options_.exitAfter > 0 && runs_ >= options_.exitAfter) {
        stopping_ = true;
        return;
    }
    device_.powerUp(t, baud_);
}

void Simulator::vanish() {
    transcript_.state(now(), baud_, "vanish");
    stopping_ = true;
}

void Simulator::finish() {
    // The dump is complete before the port goes, so whoever waits for the link to disappear
    // finds the final flash.
    if (!options_.flashOut.empty()) {
        std::string error;
        if (!intelhex::writeFile(options_.flashOut, flash_.bytes(), error)) {
            std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        }
    }
    link_.remove();
    pty_.close();
    transcript_.state(now(), baud_, "exit");
}

}  // namespace sim
