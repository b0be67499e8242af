// The device's own checksums and framing against the worked frames of the wire protocol.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Checksums.h"
#include "Framing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DeviceChecksums, MatchPublishedCheckValuesAndWorkedFrames) {
    const std::string check = "123456789";
    const Bytes checkBytes(check.begin(), check.end());
    EXPECT_EQ(sim::crc16(checkBytes), 0x31C3);  // CRC-16/XMODEM check value
    // This CRC goes on the wire low byte first: 0x3063 becomes 63 30 in the EraseAnswer frame
    // below.
    EXPECT_EQ(sim::crc16(Bytes{0x03}), 0x3063);
    EXPECT_EQ(sim::crc16(Bytes{0x04}), 0x4084);
    EXPECT_EQ(sim::crc8(Bytes{0x81, 0x03}), 0x86);
    EXPECT_EQ(sim::crc8(Bytes{0x93, 0x03}), 0xDC);
    EXPECT_EQ(sim::crc8(Bytes{0x01}), 0x03);
    EXPECT_EQ(sim::crc8(Bytes{0x03}), 0x05);
}

// One frame in both forms: `body` is the plain payload without CRC, `wire` adds the start byte,
// escapes, CRC and end byte.
struct WorkedFrame {
    const char* name;
    Bytes body;
    Bytes wire;
};

class EncodeFrame : public ::testing::TestWithParam<WorkedFrame> {};

TEST_P(EncodeFrame, GivesTheWireBytesAndDecodesBack) {
    const WorkedFrame& f = GetParam();
    EXPECT_EQ(sim::encodeFrame(f.body), f.wire);

    sim::FrameCollector collector;
    collector.start();
    sim::FrameCollector::Step step = sim::FrameCollector::Step::More;
    // start() stands for the leading 0x0F, so feeding begins at index 1.
    for (std::size_t i = 1; i < f.wire.size(); ++i) {
        // The step is checked before the next byte goes in, so Complete is accepted only from the
        // very last byte.
        ASSERT_EQ(step, sim::FrameCollector::Step::More) << "ended early at byte " << i;
        step = collector.feed(f.wire[i]);
    }
    EXPECT_EQ(step, sim::FrameCollector::Step::Complete);
    EXPECT_TRUE(collector.crcGood());
    // The collector's wire copy keeps the escapes and includes the start byte, although that byte
    // was never fed.
    EXPECT_EQ(collector.wire(), f.wire);
    // The collected body still ends in the two CRC bytes; they come off before the comparison with
    // the payload.
    const Bytes body(collector.body().begin(), collector.body().end() - 2);
    EXPECT_EQ(body, f.body);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, EncodeFrame,
    ::testing::Values(
        WorkedFrame{"InfoRequest", {0x00}, {0x0F, 0x00, 0x00, 0x00, 0x04}},
        WorkedFrame{"EraseAnswer", {0x03}, {0x0F, 0x03, 0x63, 0x30, 0x04}},
        WorkedFrame{"WriteAnswer", {0x04}, {0x0F, 0x05, 0x04, 0x84, 0x40, 0x04}},
        WorkedFrame{"EraseCommand",
                    {0x03, 0xFF, 0x7B, 0x00, 0x00, 0x10},
                    {0x0F, 0x03, 0xFF, 0x7B, 0x00, 0x00, 0x10, 0x14, 0xDA, 0x04}},
        // Every control byte in the payload is escaped; the CRC covers the plain bytes.
        WorkedFrame{"ControlBytesInPayload",
                    {0x04, 0x0F, 0x04, 0x05},
                    [] {
                        // The start byte, then each payload byte behind its own 0x05: 04 0F 04 05
                        // becomes 05 04 05 0F 05 04 05 05.
                        Bytes w{0x0F, 0x05, 0x04, 0x05, 0x0F, 0x05, 0x04, 0x05, 0x05};
                        const std::uint16_t crc = sim::crc16(Bytes{0x04, 0x0F, 0x04, 0x05});
                        // Low byte first. A CRC byte can itself be a control byte and then needs
                        // the same escape as the payload.
                        for (std::uint8_t b : {std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8)}) {
                            if (sim::isControlByte(b)) {
                                w.push_back(0x05);
                            }
                            w.push_back(b);
                        }
                        w.push_back(0x04);
                        return w;
                    }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceFrame, CarriesLengthAndCrc8) {
    // The length byte counts the whole frame: command, length, payload and CRC. Without payload
    // that is 3, and the three payload bytes below make it 6.
    EXPECT_EQ(sim::deviceFrame(0x93, {}), (Bytes{0x93, 0x03, 0xDC}));
    const Bytes payload{0x02, 0x07, 0x00};
    const Bytes frame = sim::deviceFrame(0x81, payload);
    ASSERT_EQ(frame.size(), 6u);
    EXPECT_EQ(frame[1], 6);
    // The CRC covers everything before it, the length byte included.
    EXPECT_EQ(frame[5], sim::crc8(Bytes(frame.begin(), frame.begin() + 5)));
}

TEST(FrameCollector, RejectsABadCrcAndStopsAnOverlongFrame) {
    sim::FrameCollector collector;
    collector.start();
    // The right CRC bytes for a body of 0x03 are 63 30, so only the last byte is wrong here.
    for (std::uint8_t b : {0x03, 0x63, 0x31}) {
        collector.feed(b);
    }
    // A bad CRC does not change how the frame ends: it is still Complete, and crcGood() alone
    // tells the difference.
    EXPECT_EQ(collector.feed(0x04), sim::FrameCollector::Step::Complete);
    EXPECT_FALSE(collector.crcGood());

    // The same collector is used again; start() has to drop the previous frame.
    collector.start();
    sim::FrameCollector::Step step = sim::FrameCollector::Step::More;
    // Runs at most maxBody + 1 times, so Overflow must come no later than the first byte beyond
    // the limit. 0x11 needs no escape, and without an end byte the frame cannot complete.
    for (std::size_t i = 0;
         i <= sim::FrameCollector::maxBody && step == sim::FrameCollector::Step::More; ++i) {
        step = collector.feed(0x11);
    }
    EXPECT_EQ(step, sim::FrameCollector::Step::Overflow);
}

}  // namespace
