/*
 * Checks writeFlash and the single writeCommand below it against a simulated device. The
 * whole-image test erases first, then compares the commands on the wire, the host's reports, the
 * caller's image and the resulting flash with an expected image built by hand. The failure tests
 * make one numbered command go wrong and check where writing stops and how soon. The last test
 * sends data made only of control bytes, to prove that escaping survives the trip. Flash is read
 * only after the device is stopped.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdio>

#include "BootloaderLink.h"
#include "FirmwareImage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes embeddedImage() {
    Bytes image(ProgramImageSize);
    // The buffer must already have its full ProgramImageSize, since the loader gets only a bare
    // pointer.
    EXPECT_TRUE(LoadProgramImage(image.data()));
    return image;
}

// The end must not exceed the size of the bytes, as the iterator range is not checked.
Bytes below(const Bytes& bytes, std::size_t end) {
    return Bytes(bytes.begin(), bytes.begin() + end);
}

// The 56 counts blocks of 64 bytes, so one command covers 56 * 64 = 3584 = 0xE00 bytes, which is
// also the step between addresses.
std::string writeEvent(std::uint32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "write %06X 56", address);
    return text;
}

TEST(BootloaderWrite, EmbeddedImageIsWrittenWithRemappedResetVector) {
    DeviceSim sim({"--mode", "bootloader", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.enterBootloader());
    ASSERT_EQ(link.Boot.BootStart, 0xF800u);
    ASSERT_TRUE(link.Boot.eraseFlash());
    // Clears everything recorded by connecting and erasing. Assigning keeps the object at its
    // address, which matters because the update run was given pointers to it.
    link.Host = RecordingHost();

    // Expected: the application's first four bytes move below the boot block, and a GOTO to
    // byte address 0xF802 (word 0x7C01) takes their place.
    Bytes expected = embeddedImage();
    // The old vector must be saved before the GOTO overwrites it. It goes into the last four bytes
    // below the boot block, 0xF800 - 4 = 0xF7FC.
    std::copy(expected.begin(), expected.begin() + 4, expected.begin() + 0xF7FC);
    // The word address is 0xF802 / 2 = 0x7C01; its low byte 01 stands beside the opcode EF and the
    // rest, 7C, in the second word.
    const Bytes gotoBootloader = {0x01, 0xEF, 0x7C, 0xF0};
    std::copy(gotoBootloader.begin(), gotoBootloader.end(), expected.begin());

    Bytes image = embeddedImage();
    ASSERT_TRUE(link.Boot.writeFlash(image.data()));

    // writeFlash remaps the vector in the caller's own buffer, so an image that has been written
    // once is no longer the embedded one.
    EXPECT_EQ(below(image, 0xF800), below(expected, 0xF800));
    std::vector<std::string> commands;
    QStringList steps;
    std::vector<int> positions;
    // Every command carries 3584 bytes: 18 of them cover the image below the boot block.
    std::vector<std::string> progress;
    // The count is rounded up: 63488 / 3584 is about 17.7. Text, gauge and progress are reported
    // before each command, so the first entries stand at 0.
    for (int i = 0; i < 18; ++i) {
        commands.push_back(writeEvent(i * 0xE00));
        steps << QString::asprintf("Write address: %04X", i * 0xE00);
        positions.push_back(56 * i);
        progress.push_back("write " + std::to_string(3584 * i) + " of 64512");
    }
    progress.push_back("write 64512 of 64512");
    // After the last answer the gauge moves once more, to 56 * 18 = 1008, and is then reset to 0.
    positions.push_back(56 * 18);
    positions.push_back(0);
    EXPECT_EQ(wire(sim, "rx", "write"), commands);
    EXPECT_EQ(link.Host.StepTexts, steps + QStringList{"Completed!"});
    EXPECT_EQ(link.Host.Maxima, std::vector<int>{0xF800 / 64 + 1});
    EXPECT_EQ(link.Host.Positions, positions);
    EXPECT_EQ(link.Host.Progress, progress);
    EXPECT_EQ(link.Host.Log, (QStringList{"Writing Flash...", "Writing complete..."}));

    sim.stop();
    const Bytes flash = sim.flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    EXPECT_EQ(below(flash, 0xF800), below(expected, 0xF800));
}

struct WriteFault {
    const char* name;
    // The number of the write command to spoil, a colon and the kind of fault; 3 hits the command
    // at 2 * 0xE00 = 0x1C00.
    const char* fault;
};

void PrintTo(const WriteFault& f, std::ostream* os) {
    *os << f.fault;
}

class BootloaderWriteFailure : public ::testing::TestWithParam<WriteFault> {};

// All kinds of fault must look the same to the user. Two commands succeed, so the gauge gets to 2
// * 56 = 112 before its reset, and progress stops at 7168, the bytes confirmed so far.
TEST_P(BootloaderWriteFailure, ReportsTheFailingAddressAndResetsTheGauge) {
    DeviceSim sim({"--mode", "bootloader", "--no-pacing", "--write-fault", GetParam().fault});
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.enterBootloader());
    link.Host = RecordingHost();

    Bytes image = embeddedImage();
    EXPECT_FALSE(link.Boot.writeFlash(image.data()));

    EXPECT_EQ(link.Host.StepTexts, (QStringList{"Write address: 0000", "Write address: 0E00",
                                                "Write address: 1C00", "Error address: 1C00"}));
    EXPECT_EQ(link.Host.Positions, (std::vector<int>{0, 56, 112, 0}));
    EXPECT_EQ(link.Host.Progress,
              (std::vector<std::string>{"write 0 of 64512", "write 3584 of 64512",
                                        "write 7168 of 64512"}));
    EXPECT_EQ(link.Host.Log, (QStringList{"Writing Flash...", "Writing errror..."}));
    // Three commands in all: the failing one is not repeated and nothing is sent after it.
    EXPECT_EQ(wire(sim, "rx", "write").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Faults, BootloaderWriteFailure,
                         ::testing::Values(WriteFault{"Silent", "3:silent"},
                                           WriteFault{"BadCrc", "3:badcrc"},
                                           WriteFault{"WrongCommand", "3:wrongcmd"},
                                           WriteFault{"NoEtxAtIndex5", "3:etx5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls writeCommand directly, so the time measured is that of a single exchange. A wrongly placed
// end byte must be rejected when the answer arrives, not waited out like a missing one.
TEST(BootloaderWrite, MisplacedEtxFailsAtOnceNotAfterTheTimeOut) {
    DeviceSim sim(
        {"--mode", "bootloader", "--no-pacing", "--write-ms", "0", "--write-fault", "1:etx5"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.enterBootloader());

    const Bytes data(56 * 64, 0x00);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(link.Boot.writeCommand(0x0000, 56, data.data()));
    // Loose guard: well inside the 2500 ms time-out.
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST(BootloaderWrite, FullyEscapedFrameArrivesIntact) {
    DeviceSim sim({"--mode", "bootloader", "--no-pacing"});
    Link link;
    ASSERT_TRUE(link.open(sim));
    ASSERT_TRUE(link.enterBootloader());

    // Every data byte is a control byte, so the frame nearly doubles on the wire.
    Bytes data(56 * 64);
    const std::uint8_t controls[] = {0x0F, 0x04, 0x05};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = controls[i % 3];
    }
    // The address is chosen to hold a control byte as well: the 04 in 000400 is the escaped header
    // byte counted below.
    ASSERT_TRUE(link.Boot.writeCommand(0x0400, 56, data.data()));

    bool seen = false;
    for (const sim::TranscriptLine& event : sim.transcript()) {
        // The sum is 7180 bytes. It is a lower bound because the two CRC bytes may need escaping
        // too.
        if (event.dir == "rx" && event.what() == "write 000400 56") {
            // STX, escaped command, 5 header bytes (one escaped), 2 x 3584 data, CRC, ETX.
            EXPECT_GE(event.bytes, 1 + 2 + 6 + 2 * 3584 + 2 + 1);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);

    sim.stop();
    const Bytes flash = sim.flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    // The flash must hold the plain data, 3584 bytes from 0x400, with no escape byte left in it.
    EXPECT_EQ(Bytes(flash.begin() + 0x400, flash.begin() + 0x400 + data.size()), data);
}

}  // namespace
