#include "FrameCodec.h"

#include <cstring>

#include "Crc.h"

namespace {

// Code, length, CRC-8.
constexpr int ShortestDeviceAnswer = 3;

}  // namespace

bool isControlByte(std::uint8_t byte) {
    return byte == STX || byte == ETX || byte == DLE;
}

int FrameCodec::buildFrame(std::uint8_t* tx, int capacity, std::uint8_t command,
                           const std::uint8_t* payload, int payloadLength) {
    if (payloadLength < 0 || capacity < FrameOverhead || payloadLength > capacity - FrameOverhead) {
        return 0;
    }
    FrameStart = 0;
    tx[0] = STX;
    tx[1] = command;
    if (payloadLength > 0) {
        // memmove: a caller may stage the payload inside the transmit buffer itself.
        std::memmove(tx + 2, payload, static_cast<std::size_t>(payloadLength));
    }
    FrameEnd = 2 + payloadLength;

    crc16Init(Crc16);
    for (int i = FrameStart + 1; i < FrameEnd; ++i) {
        crc16Update(Crc16, tx[i]);
    }
    const std::uint16_t crc = crc16Get(Crc16);
    tx[FrameEnd] = static_cast<std::uint8_t>(crc & 0xFFU);
    tx[FrameEnd + 1] = static_cast<std::uint8_t>(crc >> 8);
    tx[FrameEnd + 2] = ETX;
    FrameEnd += 2;
    FrameLength = FrameEnd;

    if (!escapeFrame(tx, capacity)) {
        return 0;
    }
    ++FrameLength;
    return FrameLength;
}

bool FrameCodec::escapeFrame(std::uint8_t* tx, int capacity) {
    if (FrameLength < 1 || FrameLength >= capacity) {
        return false;
    }
    int escapes = 0;
    for (int i = 1; i < FrameLength; ++i) {
        escapes += isControlByte(tx[i]) ? 1 : 0;
    }
    // The escaped frame runs from index 0 to its ETX at FrameLength + escapes.
    if (escapes > capacity - 1 - FrameLength) {
        return false;
    }
    // Back to front, every byte moves once, straight to its final index: shifting the tail at
    // each control byte instead made a frame full of them quadratic.
    int to = FrameLength + escapes;
    tx[to] = tx[FrameLength];
    for (int from = FrameLength - 1; from >= 1; --from) {
        tx[--to] = tx[from];
        if (isControlByte(tx[from])) {
            tx[--to] = DLE;
        }
    }
    FrameEnd += escapes;
    FrameLength += escapes;
    return true;
}

bool FrameCodec::findFrame(std::uint8_t* rx, int size) {
    FrameStart = 0;
    FrameEnd = 0;
    for (int i = 0; i < size; ++i) {
        const std::uint8_t byte = rx[i];
        if (byte == DLE) {
            ++i;  // the escaped byte is data; the loop step passes over it unread
        } else if (byte == STX) {
            FrameStart = i;
        } else if (byte == ETX) {
            if (i == 0) {
                return false;
            }
            FrameEnd = i;
            unescapeFrame(rx);
            return true;
        }
    }
    return false;
}

void FrameCodec::unescapeFrame(std::uint8_t* rx) {
    for (int i = FrameStart; i < FrameEnd; ++i) {
        if (rx[i] == DLE) {
            // Pull the rest down over the DLE, ETX included; the byte now at i is kept as data
            // and skipped by the loop step.
            std::memmove(rx + i, rx + i + 1, static_cast<std::size_t>(FrameEnd - i));
            --FrameEnd;
        }
    }
}

bool FrameCodec::checkFrameCrc(const std::uint8_t* rx) const {
    if (FrameStart < 0 || FrameEnd - FrameStart < 3) {
        return false;
    }
    std::uint16_t crc = 0;
    crc16Init(crc);
    for (int i = FrameStart + 1; i <= FrameEnd - 3; ++i) {
        crc16Update(crc, rx[i]);
    }
    const auto received = static_cast<std::uint16_t>(rx[FrameEnd - 2] | (rx[FrameEnd - 1] << 8));
    return crc16Get(crc) == received;
}

bool FrameCodec::checkAnswer(std::uint8_t* rx, std::uint8_t command, int size) {
    return findFrame(rx, size) && checkFrameCrc(rx) && rx[1] == command;
}

void putCommandHeader(std::uint8_t* payload, std::uint32_t address, std::uint8_t count) {
    payload[0] = static_cast<std::uint8_t>(address);
    payload[1] = static_cast<std::uint8_t>(address >> 8);
    payload[2] = static_cast<std::uint8_t>(address >> 16);
    payload[3] = 0x00;
    payload[4] = count;
}

int buildDeviceCommand(std::uint8_t* tx, std::uint8_t code, std::uint8_t& crc8Accumulator) {
    tx[0] = code;
    tx[1] = 0x03;
    tx[2] = crc8Compute(crc8Accumulator, tx, 2);
    return 3;
}

int deviceAnswerRest(const std::uint8_t* rx, int size) {
    const int length = rx[1];
    const int room = size - 3;
    if (length < ShortestDeviceAnswer || length - 2 > room) {
        return room;
    }
    return length - 2;
}

bool checkDeviceAnswer(const std::uint8_t* rx, int size, std::uint8_t& crc8Accumulator) {
    if (size < 2) {
        return false;
    }
    const int length = rx[1];
    if (length < 3 || length > size) {
        return false;
    }
    return crc8Check(crc8Accumulator, rx, static_cast<std::size_t>(length - 1));
}
