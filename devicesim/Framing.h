#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Both framings as the device sees them: bootloader frames (STX .. ETX, DLE escapes, CRC-16)
// and the length-prefixed device commands of the application firmware (CRC-8). Written apart
// from the flasher's FrameCodec on purpose, with its own copies of the control bytes: the
// device is the independent side against which the flasher is tested.
namespace sim {

constexpr std::uint8_t STX = 0x0F;
constexpr std::uint8_t ETX = 0x04;
constexpr std::uint8_t DLE = 0x05;

bool isControlByte(std::uint8_t byte);

// Wire form of a bootloader frame around `body` (command byte and payload, or the fields of
// an answer without command byte) with the given CRC, escaping body and CRC bytes.
std::vector<std::uint8_t> encodeFrame(std::span<const std::uint8_t> body, std::uint16_t crc);

// As above with the CRC-16 of the body.
std::vector<std::uint8_t> encodeFrame(std::span<const std::uint8_t> body);

// A device-command frame: code, total length, payload, CRC-8 of everything before it.
std::vector<std::uint8_t> deviceFrame(std::uint8_t code, std::span<const std::uint8_t> payload);

// Collects one bootloader frame from the byte after its STX up to its ETX, undoing escapes.
// The caller decides what an unescaped STX means; it is never fed here.
class FrameCollector {
public:
    // Longest unescaped body accepted; longer input is not a frame of this device.
    static constexpr std::size_t maxBody = 8192;

    enum class Step { More, Complete, Overflow };

    void start();
    Step feed(std::uint8_t byte);

    // Unescaped bytes from the command byte through the CRC.
    const std::vector<std::uint8_t>& body() const { return body_; }
    // Bytes as they came, STX included.
    const std::vector<std::uint8_t>& wire() const { return wire_; }
    // True while the previous byte was an escape, so an STX now is data.
    bool escaping() const { return escaped_; }
    // The body with a good CRC-16 at its end (at least one byte before the CRC).
    bool crcGood() const;

private:
    std::vector<std::uint8_t> body_;
    std::vector<std::uint8_t> wire_;
    bool escaped_ = false;
};

}  // namespace sim
