/*
 * Builds and unpacks bootloader frames, searches device transcripts, and carries requests and
 * answers between a test and the simulated device. A test calls start() first, because the
 * exchange functions write to the line it opens and linkPath() reads the running device. Requests
 * made by eraseFrame() or writeFrame() go through exchange() when the answer's length is known, or
 * through exchangeFrame() when the end byte has to mark it. Afterwards the transcript functions
 * show what the device itself logged.
 */
#include "SimHelpers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Framing.h"

namespace simtest {

// The address goes out low byte first in 24 bits, followed by a zero. eraseFrame(0x7BFF, 16) has
// the body 03 FF 7B 00 00 10.
Bytes eraseFrame(std::uint32_t highestAddress, std::uint8_t pages) {
    const Bytes body{0x03,
                     std::uint8_t(highestAddress),
                     std::uint8_t(highestAddress >> 8),
                     std::uint8_t(highestAddress >> 16),
                     0x00,
                     pages};
    return sim::encodeFrame(body);
}

// The length is sent as a count of 64-byte blocks, so 3584 bytes give 56. `data` must be a
// multiple of 64, since the division drops a remainder, and at most 255 blocks, since the count is
// one byte.
Bytes writeFrame(std::uint32_t address, const Bytes& data) {
    Bytes body{0x04,
               std::uint8_t(address),
               std::uint8_t(address >> 8),
               std::uint8_t(address >> 16),
               0x00,
               std::uint8_t(data.size() / 64)};
    body.insert(body.end(), data.begin(), data.end());
    return sim::encodeFrame(body);
}

// The fixed frames are spelled out byte by byte and do not depend on encodeFrame(). Being static,
// they outlive the returned reference.
const Bytes& infoRequest() {
    static const Bytes bytes{0x0F, 0x00, 0x00, 0x00, 0x04};
    return bytes;
}

const Bytes& eraseAnswer() {
    static const Bytes bytes{0x0F, 0x03, 0x63, 0x30, 0x04};
    return bytes;
}

const Bytes& writeAnswer() {
    static const Bytes bytes{0x0F, 0x05, 0x04, 0x84, 0x40, 0x04};
    return bytes;
}

Bytes frameBody(const Bytes& wire) {
    // The size comes first because front() and back() are undefined on an empty vector.
    if (wire.size() < 2 || wire.front() != 0x0F || wire.back() != 0x04) {
        return {};
    }
    Bytes body;
    for (std::size_t i = 1; i + 1 < wire.size(); ++i) {
        // Drops the escape and takes the next byte as it is. 0F 05 04 84 40 04 gives 04 84 40, so
        // the CRC bytes stay in the result.
        if (wire[i] == 0x05) {
            ++i;
        } else if (wire[i] == 0x0F || wire[i] == 0x04) {
            return {};
        }
        body.push_back(wire[i]);
    }
    return body;
}

std::vector<std::string> wireEvents(const Transcript& transcript,
                                    const std::vector<std::string>& states) {
    std::vector<std::string> events;
    for (const sim::TranscriptLine& line : transcript) {
        bool wanted = line.dir == "rx" || line.dir == "tx";
        for (const std::string& s : states) {
            wanted = wanted || (line.dir == "--" && line.kind == s);
        }
        if (wanted) {
            events.push_back(line.event());
        }
    }
    return events;
}

int countEvents(const Transcript& transcript, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        transcript.begin(), transcript.end(),
        [&](const sim::TranscriptLine& line) { return line.event().rfind(prefix, 0) == 0; }));
}

long eventMs(const Transcript& transcript, const std::string& prefix) {
    for (const sim::TranscriptLine& line : transcript) {
        if (line.event().rfind(prefix, 0) == 0) {
            return static_cast<long>(line.ms);
        }
    }
    return -1;
}

bool waitForEvent(const DeviceSim& sim, const std::string& prefix, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Looks before it checks the time, so even a limit of 0 gets one look at the transcript.
    while (countEvents(sim.transcript(), prefix) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void SimFixture::start(const Args& args, int baud) {
    sim = std::make_unique<DeviceSim>(args);
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for a
    // fatal failure itself.
    ASSERT_TRUE(sim->running());
    ASSERT_TRUE(line.open(linkPath(), baud)) << linkPath();
}

std::string SimFixture::linkPath() const {
    return sim->portDir() + "/" + sim->comName();
}

Bytes SimFixture::exchange(const Bytes& request, std::size_t count, int timeoutMs) {
    // EXPECT, because ASSERT works only in functions that return void.
    EXPECT_TRUE(line.write(request));
    return line.read(count, timeoutMs);
}

Bytes SimFixture::exchangeFrame(const Bytes& request) {
    EXPECT_TRUE(line.write(request));
    Bytes frame;
    // One deadline for the whole frame: each read gets only the time that is left, so a slow
    // trickle of bytes cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerMs);
    for (bool escaped = false;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const Bytes next = line.read(1, static_cast<int>(std::max<long>(0, left.count())));
        // On a time-out the bytes so far are returned, possibly none, and the caller's comparison
        // has to notice the short frame.
        if (next.empty()) {
            return frame;
        }
        frame.push_back(next[0]);
        // An escaped byte never ends the frame: in 0F 05 04 84 40 04 the first 04 is data and the
        // second is the end.
        if (escaped) {
            escaped = false;
        } else if (next[0] == 0x05) {
            escaped = true;
        } else if (next[0] == 0x04) {
            return frame;
        }
    }
}

void SimFixture::syncBootloader() {
    ASSERT_EQ(exchange({0x0F}, 1), Bytes{0x0F});
}

}  // namespace simtest
