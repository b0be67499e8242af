// Arbitrary bytes into the device's parsers, in both of its modes and with its faults: nothing
// may crash, read out of bounds or stall the device's clock, no command however it arrives may
// touch the boot block, and after a quiet spell the device answers again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Device.h"
#include "FlashModel.h"
#include "Framing.h"
#include "Options.h"
#include "Transcript.h"
#include "WireLines.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::Micros;

constexpr int Baud = 57600;
constexpr std::uint32_t BootStart = 0xF800;

// The device with its lines, driven on a simulated clock the way the program drives it: bytes
// due by a time are received before the device's timers for that time run.
class Bench {
public:
    explicit Bench(const sim::Options& options) : options_(options) {
        flash_.fillBootPattern();
        device_.powerUp(0, Baud);
    }

    const sim::FlashModel& flash() const { return flash_; }
    const Bytes& sent() const { return sent_; }

    void send(const Bytes& bytes, Micros gapBefore) {
        now_ += gapBefore;
        for (std::uint8_t b : bytes) {
            now_ += sim::byteTime(Baud, options_.pacing);
            runUntil(now_ - 1);
            device_.receive({b, now_, Baud});
        }
    }

    // Lets time pass; false when the device keeps asking to be woken without time moving on.
    bool idle(Micros span) {
        now_ += span;
        return runUntil(now_);
    }

private:
    bool runUntil(Micros until) {
        for (int wakeUps = 0; wakeUps < 100000; ++wakeUps) {
            std::optional<Micros> next = device_.nextDeadline();
            if (const auto due = tx_.nextDue(); due && (!next || *due < *next)) {
                next = due;
            }
            if (!next || *next > until) {
                return true;
            }
            wake(std::max(*next, clock_));
        }
        ADD_FAILURE() << "the device's timers do not settle";
        return false;
    }

    void wake(Micros at) {
        clock_ = at;
        device_.tick(at);
        const sim::TxLine::Output out = tx_.advance(at, Baud);
        sent_.insert(sent_.end(), out.bytes.begin(), out.bytes.end());
        for (sim::AfterSent action : out.actions) {
            if (action == sim::AfterSent::EnterBootloader) {
                device_.enterBootloader(at, Baud);
            }
        }
    }

    const sim::Options& options_;
    sim::FlashModel flash_{BootStart};
    sim::Transcript transcript_;
    sim::TxLine tx_{transcript_, options_.pacing};
    sim::Device device_{options_, flash_, transcript_, tx_};
    Micros now_ = 0;
    Micros clock_ = 0;
    Bytes sent_;
};

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    Bytes chunk() {
        switch (below(8)) {
            case 0:
                return noise(1 + below(300), false);
            case 1:
                return noise(1 + below(40), true);
            case 2:
                return sim::encodeFrame(erase(address(), below(256)));
            case 3:
                return sim::encodeFrame(write(address(), below(9)));
            case 4: {
                // A good frame with one byte changed: a broken escape, a lost end or a bad CRC.
                Bytes wire = sim::encodeFrame(erase(BootStart - 1, 16));
                wire[std::size_t(below(int(wire.size())))] = std::uint8_t(below(256));
                return wire;
            }
            case 5:
                return {0x0F};
            case 6:
                return below(2) ? Bytes{0x81, 0x03, 0x86} : Bytes{0x93, 0x03, 0xDC};
            default:
                return {0x0F, 0x00, 0x00, 0x00, 0x04};
        }
    }

    Micros gap() {
        // Mostly back to back, sometimes past the device's sync and junk windows.
        return below(4) ? 0 : Micros{below(150)} * 1000;
    }

private:
    // Anywhere in the 24-bit range, but often around the boot start, where a fault would show.
    std::uint32_t address() {
        return std::uint32_t(below(2) ? below(0x1000000) : int(BootStart) - 0x1000 + below(0x2000));
    }

    Bytes noise(int n, bool controlHeavy) {
        static constexpr std::uint8_t control[] = {0x0F, 0x04, 0x05};
        Bytes bytes(static_cast<std::size_t>(n));
        for (std::uint8_t& b : bytes) {
            b = controlHeavy && below(2) ? control[below(3)] : std::uint8_t(below(256));
        }
        return bytes;
    }

    static Bytes erase(std::uint32_t highest, int pages) {
        return {
            0x03, std::uint8_t(highest), std::uint8_t(highest >> 8), std::uint8_t(highest >> 16),
            0x00, std::uint8_t(pages)};
    }

    Bytes write(std::uint32_t address, int blocks) {
        Bytes body{
            0x04, std::uint8_t(address), std::uint8_t(address >> 8), std::uint8_t(address >> 16),
            0x00, std::uint8_t(blocks)};
        for (int i = 0; i < blocks * 64; ++i) {
            body.push_back(std::uint8_t(below(3) ? 0x00 : below(256)));
        }
        return body;
    }

    std::mt19937 random_;
};

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

struct FuzzCase {
    const char* name;
    std::vector<std::string> args;
    bool answers = true;
};

void PrintTo(const FuzzCase& c, std::ostream* out) {
    *out << c.name;
}

class DeviceFuzz : public ::testing::TestWithParam<FuzzCase> {};

TEST_P(DeviceFuzz, ArbitraryInputLeavesTheBootBlockAndTheDeviceIntact) {
    std::vector<std::string> args{"--port", "COM7"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const sim::ParsedOptions parsed = sim::parseOptions(args);
    ASSERT_EQ(parsed.error, "");

    Bench bench(parsed.options);
    const std::vector<std::uint8_t> before(bench.flash().bytes().begin(),
                                           bench.flash().bytes().end());
    Generator generate(20240611);
    for (int i = 0; i < 1500; ++i) {
        bench.send(generate.chunk(), generate.gap());
    }
    ASSERT_TRUE(bench.idle(1000000));

    const auto after = bench.flash().bytes();
    for (std::uint32_t a = BootStart; a < sim::FlashModel::size; ++a) {
        ASSERT_EQ(after[a], before[a]) << std::hex << "boot block changed at " << a;
    }

    // The input got through to the commands: the application area took erases and writes.
    EXPECT_EQ(!GetParam().answers,
              std::equal(after.begin(), after.begin() + BootStart, before.begin()));
    if (!GetParam().answers) {
        EXPECT_EQ(bench.sent(), Bytes{});
        return;
    }
    // Whatever state the input left, a request after a quiet spell is answered: the first
    // information request may still close a frame left open by an escape.
    const std::size_t sentBefore = bench.sent().size();
    for (int i = 0; i < 2; ++i) {
        bench.send({0x0F, 0x00, 0x00, 0x00, 0x04}, 0);
        ASSERT_TRUE(bench.idle(300000));
    }
    bench.send({0x81, 0x03, 0x86}, 0);
    ASSERT_TRUE(bench.idle(1000000));
    const Bytes answers(bench.sent().begin() + std::ptrdiff_t(sentBefore), bench.sent().end());
    const Bytes infoBody{0x00, 0x08, 1, 6, 64, 64, 0x00, 0xF8, 0x00, 0x00};
    const Bytes probeAnswer{0x81, 0x06, 0x02, 0x07, 0x00, 0xFB};
    EXPECT_TRUE(contains(answers, sim::encodeFrame(infoBody)) || contains(answers, probeAnswer))
        << answers.size() << " bytes after recovery, none of them an answer";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DeviceFuzz,
    ::testing::Values(FuzzCase{"Application", {}}, FuzzCase{"Bootloader", {"--mode", "bootloader"}},
                      FuzzCase{"BootloaderUnpaced", {"--mode", "bootloader", "--no-pacing"}},
                      FuzzCase{"Silent", {"--mode", "silent"}, false},
                      FuzzCase{"Faulty",
                               {"--mode", "bootloader", "--split", "3", "--late", "2", "--noise",
                                "5", "--sync-after", "2", "--sync-wrong-byte", "0x0F",
                                "--erase-fault", "3:badcrc", "--write-fault", "2:etx5",
                                "--write-fault", "4:wrongcmd", "--info-long"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
