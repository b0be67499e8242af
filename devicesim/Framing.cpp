/*
 * Builds and takes apart the two frame formats. encodeFrame() escapes control bytes, and
 * FrameCollector undoes that one byte at a time; start() has to come before the first feed() of
 * each frame.
 */
#include "Framing.h"

#include "Checksums.h"

namespace sim {

bool isControlByte(std::uint8_t byte) {
    return byte == STX || byte == ETX || byte == DLE;
}

std::vector<std::uint8_t> encodeFrame(std::span<const std::uint8_t> body, std::uint16_t crc) {
    std::vector<std::uint8_t> wire;
    // The worst case: every body byte and both CRC bytes escaped, plus STX and ETX.
    wire.reserve(body.size() * 2 + 6);
    wire.push_back(STX);
    auto put = [&wire](std::uint8_t byte) {
        if (isControlByte(byte)) {
            wire.push_back(DLE);
        }
        wire.push_back(byte);
    };
    for (std::uint8_t byte : body) {
        put(byte);
    }
    // Low byte first, the order in which crcGood() reads it back.
    put(static_cast<std::uint8_t>(crc & 0xFF));
    put(static_cast<std::uint8_t>(crc >> 8));
    wire.push_back(ETX);
    return wire;
}

std::vector<std::uint8_t> encodeFrame(std::span<const std::uint8_t> body) {
    return encodeFrame(body, crc16(body));
}

std::vector<std::uint8_t> deviceFrame(std::uint8_t code, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + 3);
    frame.push_back(code);
    // The length counts code, length and CRC too: a 3-byte payload gives 6.
    frame.push_back(static_cast<std::uint8_t>(payload.size() + 3));
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(crc8(frame));
    return frame;
}

void FrameCollector::start() {
    body_.clear();
    wire_.assign(1, STX);
    escaped_ = false;
}

FrameCollector::Step FrameCollector::feed(std::uint8_t byte) {
    wire_.push_back(byte);
    // An escaped byte is data whatever its value: 05 04 adds 0x04 and does not end the frame.
    if (escaped_) {
        escaped_ = false;
        body_.push_back(byte);
    } else if (byte == DLE) {
        escaped_ = true;
        return Step::More;
    } else if (byte == ETX) {
        return Step::Complete;
    } else {
        body_.push_back(byte);
    }
    return body_.size() > maxBody ? Step::Overflow : Step::More;
}

bool FrameCollector::crcGood() const {
    // This also keeps the subtraction below from wrapping.
    if (body_.size() < 3) {
        return false;
    }
    const std::size_t n = body_.size() - 2;
    const std::uint16_t stored = static_cast<std::uint16_t>(body_[n] | (body_[n + 1] << 8));
    return crc16(std::span(body_).first(n)) == stored;
}

}  // namespace sim
