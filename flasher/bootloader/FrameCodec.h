#pragma once

#include <cstddef>
#include <cstdint>

// Bootloader framing: STX, command, payload, CRC-16 low/high, ETX, with DLE escapes from the
// command byte through the CRC. Works in place on caller-owned buffers; knows nothing of ports.
// Plain C++: the Win32 tests build it without Qt.

inline constexpr std::uint8_t STX = 0x0F;
inline constexpr std::uint8_t ETX = 0x04;
inline constexpr std::uint8_t DLE = 0x05;
// STX, command, CRC low, CRC high, ETX around the payload.
inline constexpr int FrameOverhead = 5;

// The protocol's command bytes, sizes and timing (docs/protocol.md), shared by the bootloader
// object and the Qt-free update driver of the Win32 tests. The simulated device keeps its own
// copies on purpose.

// Device commands to the application firmware.
inline constexpr std::uint8_t ProbeCode = 0x81;
inline constexpr std::uint8_t ResetCode = 0x93;
// Bootloader commands, and the byte the bootloader echoes to synchronise.
inline constexpr std::uint8_t InfoCode = 0x00;
inline constexpr std::uint8_t EraseCode = 0x03;
inline constexpr std::uint8_t WriteCode = 0x04;
inline constexpr std::uint8_t SyncByte = 0x0F;
inline constexpr std::uint8_t InfoRequest[] = {STX, InfoCode, 0x00, 0x00, ETX};

// An erase page and a write block.
inline constexpr int BlockSize = 64;
inline constexpr int EraseCommandPages = 16;
inline constexpr int WriteCommandBlocks = 56;
inline constexpr int WriteCommandBytes = WriteCommandBlocks * BlockSize;
// The highest boot block start the flasher erases below and writes to.
inline constexpr std::uint32_t HighestBootStart = 0x10000;

// Erase and write payloads begin with the address (three bytes, low first), 0x00 and the count
// of pages or blocks.
inline constexpr int CommandHeaderSize = 5;
void putCommandHeader(std::uint8_t* payload, std::uint32_t address, std::uint8_t count);

// What is read for each answer: the information answer as up to 24 bytes; the erase answer's 5
// and the write answer's 6 bytes, whose command byte 0x04 is escaped, so its ETX stands at 5.
inline constexpr int InfoReadBytes = 24;
inline constexpr int EraseAnswerBytes = 5;
inline constexpr int WriteAnswerBytes = 6;
inline constexpr int WriteAnswerEtxIndex = 5;
// Information answer, offsets from its STX once unescaped: size, version (major, minor), two
// bytes not interpreted, start address, CRC, ETX.
inline constexpr int InfoSizeOffset = 1;
inline constexpr int InfoVersionOffset = 3;
inline constexpr int InfoStartOffset = 7;
inline constexpr int InfoCrcOffset = 11;
inline constexpr int InfoEtxOffset = 13;

// The waits of the exchange, in milliseconds: the settle read after each opening of the port
// (and each read of the flush before the probe), a device command's answer, the break, one sync
// attempt, the information answer, an erase and a write answer.
inline constexpr int SettleMs = 10;
inline constexpr int SettleReadBytes = 5;
inline constexpr int DeviceCommandMs = 1000;
inline constexpr int BreakMs = 1000;
inline constexpr int SyncMs = 100;
inline constexpr int SyncAttempts = 5;
inline constexpr int InfoMs = 50;
inline constexpr int EraseMs = 1500;
inline constexpr int WriteMs = 2500;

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
