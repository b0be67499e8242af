/*
 * Tests the framing of commands and answers in both directions. Encoding wraps command, payload
 * and CRC-16 between STX and ETX and puts a DLE before each control byte in between; decoding
 * finds such a frame, unescapes it in place and checks its CRC. Expected bytes come from fixed
 * tables or from a simple second encoder, and round trips feed encoded frames back to the decoder.
 * FrameStart, FrameEnd and FrameLength carry the position of the frame from one codec call to the
 * next. The shorter device messages, which use a length byte and a CRC-8, are tested separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Crc.h"
#include "FrameCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Straightforward encoder to compare against: append, escaping as it goes.
Bytes referenceWire(std::uint8_t command, const Bytes& payload) {
    Bytes body{command};
    body.insert(body.end(), payload.begin(), payload.end());
    // The CRC covers the command and payload before escaping and is appended low byte first.
    // Command 0x03 without payload has CRC 0x3063, so 0x63 and 0x30 follow it.
    std::uint16_t crc = 0;
    crc16Init(crc);
    for (std::uint8_t byte : body) {
        crc16Update(crc, byte);
    }
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    body.push_back(static_cast<std::uint8_t>(crc >> 8));

    Bytes wire{STX};
    for (std::uint8_t byte : body) {
        // The CRC bytes are escaped like the rest of the body; only the outer STX and ETX stay
        // bare.
        if (byte == STX || byte == ETX || byte == DLE) {
            wire.push_back(DLE);
        }
        wire.push_back(byte);
    }
    wire.push_back(ETX);
    return wire;
}

std::string hex(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
        text += ' ';
    }
    return text;
}

Bytes head(const Bytes& bytes, int count) {
    return {bytes.begin(), bytes.begin() + count};
}

// Unlike head, this takes an inclusive end index, which suits FrameEnd because that is the index
// of the ETX.
Bytes slice(const std::uint8_t* data, int from, int to) {
    return {data + from, data + to + 1};
}

struct WireFrame {
    const char* name;
    std::uint8_t command;
    Bytes payload;
    Bytes wire;
};

// Frames as they go on the wire. The CRC cases use one-byte payloads under command 0x03 whose
// CRC-16 has a control byte in the named position.
const WireFrame wireFrames[] = {
    {"InformationRequest", 0x00, {}, {0x0F, 0x00, 0x00, 0x00, 0x04}},
    {"EraseAnswer", 0x03, {}, {0x0F, 0x03, 0x63, 0x30, 0x04}},
    {"WriteAnswerEscapesItsCommand", 0x04, {}, {0x0F, 0x05, 0x04, 0x84, 0x40, 0x04}},
    {"EraseCommand",
     0x03,
     {0xFF, 0x7B, 0x00, 0x00, 0x10},
     {0x0F, 0x03, 0xFF, 0x7B, 0x00, 0x00, 0x10, 0x14, 0xDA, 0x04}},
    // The worked frame of docs/protocol.md: 16 pages below 0x9FFF, CRC 0x940F, its low byte
    // escaped.
    {"WorkedFrame",
     0x03,
     {0xFF, 0x9F, 0x00, 0x00, 0x10},
     {0x0F, 0x03, 0xFF, 0x9F, 0x00, 0x00, 0x10, 0x05, 0x0F, 0x94, 0x04}},
    {"ControlBytesInPayload",
     0x03,
     {0x0F, 0x04, 0x05},
     {0x0F, 0x03, 0x05, 0x0F, 0x05, 0x04, 0x05, 0x05, 0x8C, 0x2B, 0x04}},
    {"CrcLowIsDle", 0x03, {0x9F}, {0x0F, 0x03, 0x9F, 0x05, 0x05, 0x27, 0x04}},
    {"CrcLowIsStx", 0x03, {0xD1}, {0x0F, 0x03, 0xD1, 0x05, 0x0F, 0x8E, 0x04}},
    {"CrcHighIsStx", 0x03, {0x50}, {0x0F, 0x03, 0x50, 0xA6, 0x05, 0x0F, 0x04}},
    {"CrcHighIsDle", 0x03, {0x8C}, {0x0F, 0x03, 0x8C, 0x57, 0x05, 0x05, 0x04}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WireFrame.
void PrintTo(const WireFrame& frame, std::ostream* os) {
    *os << frame.name;
}

class WireFrameTest : public ::testing::TestWithParam<WireFrame> {};

TEST_P(WireFrameTest, EncodesByteForByte) {
    const WireFrame& frame = GetParam();
    // The 0xEE filler keeps bytes that were not written from passing as zero bytes of the frame.
    Bytes tx(TxBufferSize, 0xEE);
    FrameCodec codec;
    const int sent = codec.buildFrame(tx.data(), TxBufferSize, frame.command, frame.payload.data(),
                                      static_cast<int>(frame.payload.size()));

    ASSERT_EQ(sent, static_cast<int>(frame.wire.size()));
    EXPECT_EQ(hex(head(tx, sent)), hex(frame.wire));
    EXPECT_EQ(codec.FrameStart, 0);
    EXPECT_EQ(codec.FrameEnd, sent - 1) << "frame end is the index of the ETX";
    EXPECT_EQ(codec.FrameLength, sent);
}

TEST_P(WireFrameTest, DecodesToCommandAndPayload) {
    const WireFrame& frame = GetParam();
    Bytes rx(RxBufferSize, 0x00);
    std::copy(frame.wire.begin(), frame.wire.end(), rx.begin());
    FrameCodec codec;

    ASSERT_TRUE(codec.checkAnswer(rx.data(), frame.command));
    EXPECT_EQ(codec.FrameStart, 0);
    // Counts after unescaping: STX at 0, command at 1, n payload bytes, two CRC bytes, then ETX at
    // n + 4. WorkedFrame has five payload bytes, so its ETX moves from index 10 on the wire to 9.
    ASSERT_EQ(codec.FrameEnd, static_cast<int>(frame.payload.size()) + 4);
    EXPECT_EQ(rx[codec.FrameEnd], ETX);
    Bytes expected{frame.command};
    expected.insert(expected.end(), frame.payload.begin(), frame.payload.end());
    // Ending at FrameEnd - 3 leaves out the ETX and both CRC bytes; with an empty payload just the
    // command remains.
    EXPECT_EQ(hex(slice(rx.data(), 1, codec.FrameEnd - 3)), hex(expected));
}

// GoogleTest builds test names from these strings, so they must be unique and contain no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Frames, WireFrameTest, ::testing::ValuesIn(wireFrames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceCommand, BuildsCodeLengthAndCrc8) {
    const struct {
        std::uint8_t code;
        Bytes wire;
    } cases[] = {{0x81, {0x81, 0x03, 0x86}}, {0x93, {0x93, 0x03, 0xDC}}};
    for (const auto& c : cases) {
        Bytes tx(3);
        // Starts nonzero, so the build must reset it. The check then gets the value the build left
        // there and must not depend on it either.
        std::uint8_t crc8 = 0x5A;
        EXPECT_EQ(buildDeviceCommand(tx.data(), c.code, crc8), 3);
        EXPECT_EQ(hex(tx), hex(c.wire));
        EXPECT_TRUE(checkDeviceAnswer(c.wire.data(), 3, crc8)) << hex(c.wire);
    }
}

// The byte at index 1 counts the whole answer including its CRC. In the first case it is 5, so the
// CRC-8 of the first four bytes is compared with 0xBE at index 4.
TEST(DeviceCommand, AnswerValidation) {
    const struct {
        const char* name;
        Bytes rx;
        bool good;
    } cases[] = {
        {"payload and good CRC", {0xA0, 0x05, 0x11, 0x22, 0xBE}, true},
        {"bytes after the answer are ignored", {0xA0, 0x05, 0x11, 0x22, 0xBE, 0x99, 0x00}, true},
        {"bad CRC", {0xA0, 0x05, 0x11, 0x22, 0xBF}, false},
        {"payload byte changed", {0xA0, 0x05, 0x11, 0x23, 0xBE}, false},
        {"length beyond the buffer", {0xA0, 0x05, 0x11, 0x22}, false},
        {"length 2 holds no CRC", {0x81, 0x02, 0x00}, false},
        {"length 0", {0x81, 0x00, 0x00}, false},
        {"too few bytes for a length", {0x81}, false},
    };
    for (const auto& c : cases) {
        std::uint8_t crc8 = 0;
        EXPECT_EQ(checkDeviceAnswer(c.rx.data(), static_cast<int>(c.rx.size()), crc8), c.good)
            << c.name;
    }
}

// The second read of a device answer never reaches past the buffer, whatever the length byte
// says: the answer's rest, or every place left when no answer can complete there.
TEST(DeviceCommand, SecondReadStaysInsideTheBuffer) {
    const struct {
        const char* name;
        std::uint8_t length;
        int size;
        int rest;
    } cases[] = {
        {"probe answer", 6, 4096, 4},
        {"shortest answer", 3, 4096, 1},
        {"length below 3", 2, 4096, 4093},
        {"length 0", 0, 4096, 4093},
        {"longest answer that fits with its zero", 63, 64, 61},
        {"answer longer than the buffer", 200, 64, 61},
        {"no room at all", 6, 3, 0},
    };
    for (const auto& c : cases) {
        // Two bytes are already read, so a length of 6 leaves 4. When the answer cannot complete,
        // the result is size - 3, keeping one place for the zero: 64 - 3 = 61. Length 63 reaches
        // the same 61 by the normal route, 63 - 2.
        const std::uint8_t rx[2] = {0x81, c.length};
        EXPECT_EQ(deviceAnswerRest(rx, c.size), c.rest) << c.name;
    }
}

struct DecodeCase {
    const char* name;
    Bytes rx;
    // When this is false, start, frame and crcGood are not looked at. answerGood can be false
    // although crcGood is true, because an answer must also begin at index 0.
    bool found;
    int start;
    Bytes frame;  // rx[start .. end] after unescaping
    bool crcGood;
    std::uint8_t command;
    bool answerGood;
};

// Each buffer is exactly as long as its bytes, so the sanitizer catches any read outside it.
const DecodeCase decodeCases[] = {
    {"SecondStxStartsTheFrame",
     {0x0F, 0x0F, 0x03, 0x63, 0x30, 0x04},
     true,
     1,
     {0x0F, 0x03, 0x63, 0x30, 0x04},
     true,
     0x03,
     false},
    {"GarbageBeforeStxIsSkippedButNotAnAnswer",
     {0x12, 0x34, 0x0F, 0x03, 0x63, 0x30, 0x04},
     true,
     2,
     {0x0F, 0x03, 0x63, 0x30, 0x04},
     true,
     0x03,
     false},
    {"EscapedEtxAndDleStayData",
     {0x0F, 0x03, 0x05, 0x04, 0x05, 0x05, 0x31, 0xC5, 0x04},
     true,
     0,
     {0x0F, 0x03, 0x04, 0x05, 0x31, 0xC5, 0x04},
     true,
     0x03,
     true},
    {"EscapedStxIsNoStart",
     {0x0F, 0x03, 0x05, 0x0F, 0x05, 0x04, 0x05, 0x05, 0x8C, 0x2B, 0x04},
     true,
     0,
     {0x0F, 0x03, 0x0F, 0x04, 0x05, 0x8C, 0x2B, 0x04},
     true,
     0x03,
     true},
    {"BadCrc",
     {0x0F, 0x03, 0x63, 0x31, 0x04},
     true,
     0,
     {0x0F, 0x03, 0x63, 0x31, 0x04},
     false,
     0x03,
     false},
    {"TooShortForACrc", {0x0F, 0x63, 0x04}, true, 0, {0x0F, 0x63, 0x04}, false, 0x63, false},
    {"EtxAtIndexOneWithoutStx", {0x30, 0x04}, true, 0, {0x30, 0x04}, false, 0x30, false},
    {"EtxAtIndexZero", {0x04, 0x0F, 0x03, 0x63, 0x30, 0x04}, false, 0, {}, false, 0x03, false},
    {"NoEtx", {0x0F, 0x03, 0x63, 0x30}, false, 0, {}, false, 0x03, false},
    {"DleHidesTheEtx", {0x0F, 0x03, 0x63, 0x30, 0x05, 0x04}, false, 0, {}, false, 0x03, false},
    {"DleAsLastByte", {0x0F, 0x03, 0x63, 0x05}, false, 0, {}, false, 0x03, false},
    {"EmptyBuffer", {}, false, 0, {}, false, 0x03, false},
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, LocatesUnescapesAndChecks) {
    const DecodeCase& c = GetParam();
    const int size = static_cast<int>(c.rx.size());
    // findFrame unescapes inside the buffer, so it works on a copy and the table keeps the
    // original bytes.
    Bytes rx = c.rx;
    FrameCodec codec;

    ASSERT_EQ(codec.findFrame(rx.data(), size), c.found);
    if (c.found) {
        EXPECT_EQ(codec.FrameStart, c.start);
        EXPECT_EQ(hex(slice(rx.data(), codec.FrameStart, codec.FrameEnd)), hex(c.frame));
        EXPECT_EQ(codec.checkFrameCrc(rx.data()), c.crcGood);
    }

    // The first pass may have removed escapes, so checkAnswer gets the wire bytes again. The codec
    // is reused and still holds the old frame fields, which must not affect the result.
    Bytes fresh = c.rx;
    EXPECT_EQ(codec.checkAnswer(fresh.data(), c.command, size), c.answerGood);
}

INSTANTIATE_TEST_SUITE_P(Buffers, DecodeTest, ::testing::ValuesIn(decodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Decode, ScanStopsAtTheEndOfTheReceiveBuffer) {
    const Bytes answer{0x0F, 0x03, 0x63, 0x30, 0x04};
    FrameCodec codec;

    // No ETX anywhere in the buffer; STX and DLE bytes in the noise must not confuse the scan.
    Bytes rx(RxBufferSize + 1);
    for (std::size_t i = 0; i < rx.size(); ++i) {
        // The test for 7 comes first, so index 77 gets STX, not DLE. Other positions get 0x30 to
        // 0x38, which keeps ETX out of the noise.
        rx[i] = static_cast<std::uint8_t>(i % 7 == 0 ? STX : i % 11 == 0 ? DLE : 0x30 + i % 9);
    }
    Bytes noise = rx;
    EXPECT_FALSE(codec.findFrame(rx.data()));

    // An answer whose ETX is the buffer's last byte is found ...
    rx = noise;
    // A DLE just before the copied STX could escape it, so a change to the noise pattern or the
    // buffer size must keep that position free of DLE.
    std::copy(answer.begin(), answer.end(), rx.begin() + RxBufferSize - 5);
    ASSERT_TRUE(codec.findFrame(rx.data()));
    EXPECT_EQ(codec.FrameStart, RxBufferSize - 5);
    EXPECT_EQ(codec.FrameEnd, RxBufferSize - 1);
    EXPECT_TRUE(codec.checkFrameCrc(rx.data()));

    // ... one byte later it lies outside and is not.
    rx = noise;
    // The last byte lands on index RxBufferSize, which is why the buffer has one extra byte.
    std::copy(answer.begin(), answer.end(), rx.begin() + RxBufferSize - 4);
    EXPECT_FALSE(codec.findFrame(rx.data()));
}

TEST(Encode, RefusesFramesThatDoNotFit) {
    const Bytes payload(20, ETX);
    const Bytes wire = referenceWire(0x04, payload);
    const int length = static_cast<int>(payload.size());
    // The 20 payload bytes and the command are all ETX, so each takes two places on the wire.
    // Unescaped, the frame would need length + 5 bytes, which makes length + 4 one too few even
    // before escaping.
    const int escaped = static_cast<int>(wire.size());
    FrameCodec codec;

    Bytes exact(static_cast<std::size_t>(escaped));
    EXPECT_EQ(codec.buildFrame(exact.data(), escaped, 0x04, payload.data(), length), escaped);
    EXPECT_EQ(hex(exact), hex(wire));

    const struct {
        int capacity;
        int payloadLength;
    } refused[] = {
        {escaped - 1, length},  // fits unescaped, not escaped
        {length + 4, length},   // not even unescaped
        {0, 0},
        {TxBufferSize, -1},
    };
    for (const auto& r : refused) {
        // At least one byte is allocated, so the pointer is valid even for capacity 0.
        Bytes tx(static_cast<std::size_t>(std::max(r.capacity, 1)));
        EXPECT_EQ(codec.buildFrame(tx.data(), r.capacity, 0x04, payload.data(), r.payloadLength), 0)
            << "capacity " << r.capacity << ", payload " << r.payloadLength;
    }
}

TEST(Encode, PayloadMayBeStagedInTheTransmitBuffer) {
    const Bytes payload{0xFF, 0x7B, 0x00, 0x00, 0x10};
    const Bytes wire = referenceWire(0x03, payload);
    // The payload's final place is index 2, after STX and command. Offset 2 needs no move, offset
    // 3 overlaps its destination, and offset 40 lies clear of it.
    for (int offset : {2, 3, 40}) {
        Bytes tx(TxBufferSize);
        std::copy(payload.begin(), payload.end(), tx.begin() + offset);
        FrameCodec codec;
        EXPECT_EQ(codec.buildFrame(tx.data(), TxBufferSize, 0x03, tx.data() + offset,
                                   static_cast<int>(payload.size())),
                  static_cast<int>(wire.size()));
        EXPECT_EQ(hex(head(tx, static_cast<int>(wire.size()))), hex(wire)) << "offset " << offset;
    }
}

TEST(Encode, EscapeRefusalLeavesTheBufferAlone) {
    const Bytes unescaped{0x0F, 0x04, 0x0F, 0x11, 0x04};
    FrameCodec codec;

    Bytes tight(6);
    std::copy(unescaped.begin(), unescaped.end(), tight.begin());
    const Bytes before = tight;
    // escapeFrame takes the frame from these fields, so they are set by hand to the index of the
    // ETX. The inner 0x04 and 0x0F need one DLE each, so five bytes grow to seven and six are too
    // few.
    codec.FrameEnd = codec.FrameLength = 4;
    EXPECT_FALSE(codec.escapeFrame(tight.data(), 6));
    EXPECT_EQ(hex(tight), hex(before));
    EXPECT_EQ(codec.FrameEnd, 4);
    EXPECT_EQ(codec.FrameLength, 4);

    Bytes roomy(7);
    std::copy(unescaped.begin(), unescaped.end(), roomy.begin());
    EXPECT_TRUE(codec.escapeFrame(roomy.data(), 7));
    EXPECT_EQ(hex(roomy), hex({0x0F, 0x05, 0x04, 0x05, 0x0F, 0x11, 0x04}));
    // Both fields move by one for each DLE inserted, here from 4 to 6.
    EXPECT_EQ(codec.FrameEnd, 6);
    EXPECT_EQ(codec.FrameLength, 6);
}

TEST(Encode, LargestWriteFrameOfControlBytesRoundTrips) {
    // 56 blocks of 64 bytes; address and data all control bytes.
    Bytes payload{0x04, 0x0F, 0x05, 0x00, 56};
    for (int i = 0; i < 56 * 64; ++i) {
        const std::uint8_t controls[] = {STX, ETX, DLE};
        payload.push_back(controls[i % 3]);
    }
    // The payload has 5 + 3584 = 3589 bytes. On the wire the 3584 data bytes alone take 7168,
    // while the unescaped frame is only 3594 bytes long.
    const int length = static_cast<int>(payload.size());
    const Bytes wire = referenceWire(0x04, payload);

    Bytes tx(TxBufferSize);
    FrameCodec codec;
    const int sent = codec.buildFrame(tx.data(), TxBufferSize, 0x04, payload.data(), length);
    ASSERT_EQ(sent, static_cast<int>(wire.size()));
    EXPECT_GT(sent, RxBufferSize) << "the escaped frame outgrows a 4096-byte buffer";
    EXPECT_TRUE(std::equal(wire.begin(), wire.end(), tx.begin()));

    Bytes rx = head(tx, sent);
    // The size is passed explicitly because the frame is longer than the default scan range.
    ASSERT_TRUE(codec.findFrame(rx.data(), sent));
    EXPECT_EQ(codec.FrameStart, 0);
    ASSERT_EQ(codec.FrameEnd, length + 4);
    EXPECT_TRUE(codec.checkFrameCrc(rx.data()));
    EXPECT_EQ(rx[1], 0x04);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), rx.begin() + 2));
}

TEST(Encode, PseudoRandomFramesRoundTrip) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(0x5EED);
    std::uniform_int_distribution<int> lengthOf(0, 600);
    std::uniform_int_distribution<int> byteOf(0, 255);
    const std::uint8_t controls[] = {STX, ETX, DLE};

    for (int round = 0; round < 300; ++round) {
        // A third of the bytes are control bytes, so escapes are common.
        auto nextByte = [&] {
            const int pick = byteOf(random);
            // Multiples of 3 are replaced by a control byte: pick 12 gives 12 % 9 / 3 = 1, which
            // is ETX. Other picks go through unchanged, so 4 and 5 add a few more.
            return pick % 3 == 0 ? controls[pick % 9 / 3] : static_cast<std::uint8_t>(pick);
        };
        const std::uint8_t command = nextByte();
        Bytes payload(static_cast<std::size_t>(lengthOf(random)));
        std::generate(payload.begin(), payload.end(), nextByte);
        const int length = static_cast<int>(payload.size());
        SCOPED_TRACE("round " + std::to_string(round));

        Bytes tx(TxBufferSize);
        FrameCodec codec;
        const int sent = codec.buildFrame(tx.data(), TxBufferSize, command, payload.data(), length);
        const Bytes wire = referenceWire(command, payload);
        ASSERT_EQ(sent, static_cast<int>(wire.size()));
        ASSERT_TRUE(std::equal(wire.begin(), wire.end(), tx.begin()));

        // Stale bytes of an earlier read follow the answer in the receive buffer.
        Bytes rx(RxBufferSize);
        // These bytes contain ETX and DLE too, so decoding must stop at the first unescaped ETX
        // and ignore what follows.
        std::generate(rx.begin(), rx.end(), nextByte);
        std::copy(wire.begin(), wire.end(), rx.begin());
        ASSERT_TRUE(codec.checkAnswer(rx.data(), command));
        EXPECT_EQ(codec.FrameStart, 0);
        EXPECT_EQ(codec.FrameEnd, length + 4);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), rx.begin() + 2));
    }
}

}  // namespace
