#pragma once

#include <cstddef>
#include <cstdint>

// Bootloader framing: STX, command, payload, CRC-16 low/high, ETX, with DLE escapes from the
// command byte through the CRC. Works in place on caller-owned buffers; knows nothing of ports.

inline constexpr std::uint8_t STX = 0x0F;
inline constexpr std::uint8_t ETX = 0x04;
inline constexpr std::uint8_t DLE = 0x05;

// Receive buffers are scanned up to this size and never beyond.
inline constexpr int RxBufferSize = 4096;
// Room for the largest frame the flasher builds (a 56-block write) with every byte escaped.
inline constexpr int TxBufferSize = 8192;

bool isControlByte(std::uint8_t byte);

class FrameCodec {
public:
    std::int32_t FrameStart = 0;
    std::int32_t FrameEnd = 0;
    std::int32_t FrameLength = 0;

    // Builds STX, command, payload, CRC and ETX at index 0 of `tx` and escapes it. Returns the
    // number of bytes to send, or 0 when the escaped frame would not fit `capacity`.
    int buildFrame(std::uint8_t* tx, int capacity, std::uint8_t command,
                   const std::uint8_t* payload, int payloadLength);
    // Escapes tx[1 .. FrameLength-1] in place; FrameEnd/FrameLength grow by the DLEs inserted.
    // False (buffer untouched) when the escaped frame would not fit `capacity`.
    bool escapeFrame(std::uint8_t* tx, int capacity);

    // Locates the frame in rx[0 .. size-1] and unescapes it; nothing at or beyond index `size`
    // is read. The last STX before the first unescaped ETX starts the frame (0 when there is
    // none); an ETX at index 0 means no frame.
    bool findFrame(std::uint8_t* rx, int size = RxBufferSize);
    // Removes the DLEs between FrameStart and FrameEnd in place; FrameEnd shrinks accordingly.
    void unescapeFrame(std::uint8_t* rx);
    // CRC-16 of rx[FrameStart+1 .. FrameEnd-3] against the little-endian value just before the
    // ETX. A frame too short to hold a CRC is bad.
    bool checkFrameCrc(const std::uint8_t* rx) const;
    // Frame found, CRC good and command byte at index 1 equal to `command`.
    bool checkAnswer(std::uint8_t* rx, std::uint8_t command, int size = RxBufferSize);

private:
    std::uint16_t Crc16 = 0;
};

// Device-command request: code, 0x03, CRC-8 of the two. Writes 3 bytes and returns 3.
int buildDeviceCommand(std::uint8_t* tx, std::uint8_t code, std::uint8_t& crc8Accumulator);
// A device answer is read in two steps: its first two bytes, then the rest into rx + 2. The
// count of that second read: N - 2 for an answer of total length N = rx[1]. A length byte below
// 3 announces no answer at all, and an answer longer than the buffer cannot complete: the read
// then takes every place the buffer has left (one stays free for the zero the read stores
// behind its bytes), so whatever follows is swallowed and the wait ends by its time-out.
// `size` is at least 3.
int deviceAnswerRest(const std::uint8_t* rx, int size);
// A device-command answer of total length N = rx[1] whose CRC-8 is good; N below 3 or beyond
// `size` is not a good answer.
bool checkDeviceAnswer(const std::uint8_t* rx, int size, std::uint8_t& crc8Accumulator);
