#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Timing.h"
#include "Transcript.h"

namespace sim {

// A byte as the device receives it: when its stop bit has arrived, at which rate.
struct RxByte {
    std::uint8_t value = 0;
    Micros at = 0;
    int baud = 0;
};

// Receive direction: bytes read from the terminal at once are handed on one byte time apart,
// as a UART would deliver them.
class RxLine {
public:
    explicit RxLine(bool pacing) : pacing_(pacing) {}

    void arrive(std::span<const std::uint8_t> bytes, Micros readAt, int baud);
    std::optional<Micros> nextDue() const;
    std::optional<RxByte> popDue(Micros now);
    // Bytes read from the terminal but not yet on the device's side of the line.
    std::size_t backlog() const { return queue_.size(); }

private:
    bool pacing_;
    std::deque<RxByte> queue_;
    Micros lastDue_ = 0;
};

// What the device does once a group has left the line.
enum class AfterSent { Nothing, EnterBootloader };

struct TxGroup {
    std::vector<std::uint8_t> bytes;
    std::string kind;
    Micros readyAt = 0;      // not before this time
    Micros pauseBefore = 0;  // quiet time after the previous group's last byte
    AfterSent after = AfterSent::Nothing;
};

// Transmit direction: groups go out in order, byte by byte at the rate in force when the group
// starts; each finished group is logged with the time its last byte arrived.
class TxLine {
public:
    TxLine(Transcript& transcript, bool pacing) : transcript_(transcript), pacing_(pacing) {}

    void push(TxGroup group);
    std::optional<Micros> nextDue() const;

    struct Output {
        std::vector<std::uint8_t> bytes;
        std::vector<AfterSent> actions;
    };
    // Bytes whose time has come by `now`; `baud` is the terminal's rate at this moment.
    Output advance(Micros now, int baud);

private:
    Micros groupStart(const TxGroup& group) const;

    Transcript& transcript_;
    bool pacing_;
    std::deque<TxGroup> queue_;
    bool started_ = false;
    Micros start_ = 0;
    Micros byteTime_ = 0;
    int baud_ = 0;
    std::size_t sent_ = 0;
    Micros lastEnd_ = 0;
};

}  // namespace sim
