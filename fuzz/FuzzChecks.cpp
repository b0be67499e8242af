#include "FuzzChecks.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FirmwareImage.h"
#include "FrameCodec.h"

namespace fuzz {

void require(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

namespace {

// Exactly `size` bytes on the heap, so that the address sanitizer sees one byte too far.
std::vector<std::uint8_t> buffer(std::size_t size, std::uint8_t fill) {
    return std::vector<std::uint8_t>(size, fill);
}

// The 8-bit CRC bit by bit, independent of the table the link uses.
std::uint8_t plainCrc8(const std::uint8_t* data, std::size_t count) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x03 : crc << 1);
        }
    }
    return crc;
}

bool upperHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

void hexReader(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The digits rule on its own: upper-case digits only, and every value that fits an int.
    const std::string_view head = text.substr(0, 12);
    int expected = -1;
    if (upperHex(head)) {
        long long value = 0;
        std::from_chars(head.data(), head.data() + head.size(), value, 16);
        expected = value <= 0x7FFFFFFF ? static_cast<int>(value) : -1;
    }
    require(HexToInt(head) == expected, "HexToInt reads upper-case digits and nothing else");

    // One image for all runs: a fresh 128 KiB block each time would cost more than the parse.
    static std::vector<std::uint8_t> image = buffer(ProgramImageSize, 0xFF);
    HexReader reader(image.data());
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string_view line : lines) {
        if (!reader.ParseHexRecord(line)) {
            require(*reader.RejectReason != '\0', "a rejected record names its reason");
            break;
        }
        // Nothing is accepted without its count, address and type in upper-case digits and at
        // least one checksum digit (a field cut short by the line's end keeps what exists).
        require(line.size() >= 10 && upperHex(line.substr(1, 8)),
                "an accepted record has well-formed count, address and type fields");
    }

    // The same lines as the flasher hands them over; a zero byte ends a line there.
    std::vector<std::string> owned(lines.begin(), lines.end());
    std::vector<const char*> pointers;
    for (const std::string& line : owned) {
        pointers.push_back(line.c_str());
    }
    LoadProgramImage(image.data(), pointers.data(), static_cast<int>(pointers.size()));
}

void frameDecoder(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    const std::uint8_t command = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);

    // The bytes as a receive buffer of its full size (zeros behind them, as a read leaves it)
    // and as one that ends right behind them.
    const std::size_t shown = std::min<std::size_t>(rest.size(), RxBufferSize);
    for (const int limit : {RxBufferSize, static_cast<int>(std::max<std::size_t>(shown, 1))}) {
        auto rx = buffer(static_cast<std::size_t>(limit), 0);
        std::copy_n(rest.begin(), std::min<std::size_t>(shown, rx.size()), rx.begin());
        auto again = rx;

        FrameCodec codec;
        if (codec.findFrame(rx.data(), limit)) {
            require(codec.FrameStart >= 0 && codec.FrameStart < codec.FrameEnd &&
                        codec.FrameEnd < limit,
                    "a found frame lies inside the buffer");
            require(rx[static_cast<std::size_t>(codec.FrameEnd)] == ETX, "a frame ends at ETX");
            const bool answer = codec.checkFrameCrc(rx.data()) && rx[1] == command;
            FrameCodec second;
            require(second.checkAnswer(again.data(), command, limit) == answer,
                    "checkAnswer is the frame search, the CRC and the command byte together");
        } else {
            FrameCodec second;
            require(!second.checkAnswer(again.data(), command, limit), "no frame, no good answer");
        }
    }

    // A frame built from the bytes decodes to the same command and payload with a good CRC.
    const int payloadLength = static_cast<int>(std::min<std::size_t>(rest.size(), 2000));
    auto tx = buffer(TxBufferSize, 0);
    FrameCodec encoder;
    const int length =
        encoder.buildFrame(tx.data(), TxBufferSize, command, rest.data(), payloadLength);
    require(length >= 5 + payloadLength && length <= TxBufferSize, "a built frame fits");
    if (length > RxBufferSize) {
        return;
    }
    auto rx = buffer(RxBufferSize, 0);
    std::copy_n(tx.begin(), length, rx.begin());
    FrameCodec decoder;
    require(decoder.findFrame(rx.data()), "a built frame is found");
    require(decoder.FrameStart == 0 && decoder.FrameEnd == payloadLength + 4,
            "a built frame unescapes to its own length");
    require(
        rx[1] == command && std::equal(rest.begin(), rest.begin() + payloadLength, rx.begin() + 2),
        "a built frame unescapes to its command and payload");
    require(decoder.checkFrameCrc(rx.data()), "a built frame has a good CRC");
}

void deviceAnswer(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return;
    }
    // The first byte picks the buffer: mostly the flasher's own, sometimes a small one.
    const int bufferSize = data[0] < 0x80 ? RxBufferSize : 3 + data[0] % 64;
    const std::uint8_t* line = data + 1;
    const std::size_t arrived = size - 1;

    auto rx = buffer(static_cast<std::size_t>(bufferSize), 0xEE);
    rx[0] = line[0];
    rx[1] = line[1];
    rx[2] = 0;
    const int rest = deviceAnswerRest(rx.data(), bufferSize);
    require(rest >= 0 && 2 + rest < bufferSize, "the second read and its zero fit the buffer");
    const int length = rx[1];
    if (length >= 3 && length < bufferSize) {
        require(rest == length - 2, "the second read takes the rest of the answer");
    }
    if (arrived - 2 < static_cast<std::size_t>(rest)) {
        return;  // the wait ends by its time-out
    }
    std::copy_n(line + 2, rest, rx.begin() + 2);
    rx[static_cast<std::size_t>(2 + rest)] = 0;

    std::uint8_t crc8 = 0;
    const bool good = checkDeviceAnswer(rx.data(), bufferSize, crc8);
    const bool expected = length >= 3 && length <= bufferSize &&
                          plainCrc8(rx.data(), static_cast<std::size_t>(length - 1)) ==
                              rx[static_cast<std::size_t>(length - 1)];
    require(good == expected, "a device answer is good exactly when its length and CRC-8 are");

    // Every request the flasher sends is itself a well-formed device frame.
    std::uint8_t request[3];
    require(buildDeviceCommand(request, line[0], crc8) == 3 && checkDeviceAnswer(request, 3, crc8),
            "a device command carries its own good CRC-8");
}

}  // namespace fuzz
