/*
 * Gives bytes in both directions the times they would have on a serial line. Nothing here sleeps:
 * the caller asks nextDue when to wake, then collects what is due with popDue or advance. Without
 * pacing the byte time is 0, so only the order, ready times and pauses remain.
 */
#include "WireLines.h"

#include <algorithm>

namespace sim {

void RxLine::arrive(std::span<const std::uint8_t> bytes, Micros readAt, int baud) {
    const Micros step = byteTime(baud, pacing_);
    for (std::uint8_t b : bytes) {
        // A byte follows the previous one or the read, whichever is later. At 9600 baud a byte
        // takes 1042 microseconds, so two bytes read at 5000 on an idle line are due at 6042 and
        // 7084.
        lastDue_ = std::max(readAt, lastDue_) + step;
        queue_.push_back({b, lastDue_, baud});
    }
}

std::optional<Micros> RxLine::nextDue() const {
    if (queue_.empty()) {
        return std::nullopt;
    }
    return queue_.front().at;
}

std::optional<RxByte> RxLine::popDue(Micros now) {
    if (queue_.empty() || queue_.front().at > now) {
        return std::nullopt;
    }
    const RxByte b = queue_.front();
    queue_.pop_front();
    return b;
}

void TxLine::push(TxGroup group) {
    queue_.push_back(std::move(group));
}

Micros TxLine::groupStart(const TxGroup& group) const {
    return std::max(group.readyAt, lastEnd_ + group.pauseBefore);
}

std::optional<Micros> TxLine::nextDue() const {
    if (queue_.empty()) {
        return std::nullopt;
    }
    if (!started_) {
        return groupStart(queue_.front());
    }
    // Counted from the group's start, so late wake-ups do not add up.
    return start_ + static_cast<Micros>(sent_ + 1) * byteTime_;
}

TxLine::Output TxLine::advance(Micros now, int baud) {
    Output out;
    while (!queue_.empty()) {
        TxGroup& group = queue_.front();
        if (!started_) {
            const Micros start = groupStart(group);
            if (start > now) {
                break;
            }
            started_ = true;
            start_ = start;
            // Held for the whole group; a rate change meanwhile takes effect with the next one.
            baud_ = baud;
            byteTime_ = byteTime(baud, pacing_);
            sent_ = 0;
        }
        while (sent_ < group.bytes.size() &&
               start_ + static_cast<Micros>(sent_ + 1) * byteTime_ <= now) {
            out.bytes.push_back(group.bytes[sent_++]);
        }
        if (sent_ < group.bytes.size()) {
            break;
        }
        // The computed end, not now, so a late call does not push back the groups behind it.
        lastEnd_ = start_ + static_cast<Micros>(group.bytes.size()) * byteTime_;
        transcript_.tx(lastEnd_, group.bytes.size(), baud_, group.kind);
        out.actions.push_back(group.after);
        queue_.pop_front();
        started_ = false;
    }
    return out;
}

}  // namespace sim
