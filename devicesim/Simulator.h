#pragma once

#include <csignal>
#include <string>

#include "Device.h"
#include "FlashModel.h"
#include "Options.h"
#include "Pty.h"
#include "Transcript.h"
#include "WireLines.h"

namespace sim {

// The running device: publishes the terminal, moves bytes between it and the device model
// at line speed, counts runs and writes the results when it ends.
class Simulator {
public:
    explicit Simulator(const Options& options);

    // Runs until a signal, --exit-after or a vanish fault; returns the exit code.
    int run();

private:
    bool setUp(std::string& error);
    bool loadFlash(std::string& error);
    // Handles everything due by now: received bytes, device timers, bytes to send.
    void step();
    // Sleeps until the next due time, a received byte, an open or close, or a signal.
    bool wait(const sigset_t& waitMask);
    void readTerminal();
    void watchOpens();
    void endRunIfDone();
    void vanish();
    void finish();
    Micros now() const;
    // The terminal's rate, logging a change.
    int baud(Micros at);

    const Options& options_;
    FlashModel flash_;
    Transcript transcript_;
    RxLine rx_;
    TxLine tx_;
    Device device_;
    Pty pty_;
    PortLink link_;
    OpenWatch watch_;

    long long startNs_ = 0;
    int baud_ = 0;
    int opens_ = 0;
    bool portClosed_ = false;
    int runs_ = 0;
    bool stopping_ = false;
    // The terminal's output towards the device is stopped (the stall fault).
    bool stopped_ = false;
};

}  // namespace sim
