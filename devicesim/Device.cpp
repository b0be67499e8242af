/*
 * Plays the device's side of the serial line as a state machine driven by received bytes and by
 * time. receive() hands each byte to the handler of the current mode. Bytes that form no valid
 * command gather in one junk buffer, which is flushed before a recognised command is logged, so
 * the transcript keeps the order of arrival. Answers go to tx_ with the time they are due, shaped
 * by the faults in the options. The owner has to call tick() when nextDeadline() comes, because an
 * STX with nothing after it is settled only there.
 */
#include "Device.h"

#include <algorithm>
#include <cstdio>

#include "Checksums.h"

namespace sim {
namespace {

// The device's own copies of the protocol's command bytes, on purpose: the simulated device is
// the independent side of every test, so a wrong value in the flasher's FrameCodec.h shows as a
// failed exchange instead of agreeing with itself.
constexpr std::uint8_t probeCode = 0x81;
constexpr std::uint8_t resetCode = 0x93;
constexpr std::uint8_t infoCommand = 0x00;
constexpr std::uint8_t eraseCommand = 0x03;
constexpr std::uint8_t writeCommand = 0x04;

// Application version 2.7, status 0: what the running firmware reports to the probe.
constexpr std::uint8_t probePayload[] = {0x02, 0x07, 0x00};
constexpr std::uint8_t bootloaderVersion[] = {1, 6};
// A damaged CRC that keeps both CRC bytes clear of the control bytes for the fixed answers.
constexpr std::uint16_t crcDamage = 0x0101;
constexpr std::size_t longInfoSize = 24;
// None of these values is STX, ETX or DLE, so noise ahead of an answer cannot look like the start
// or end of a frame.
constexpr std::uint8_t noiseBytes[] = {0x55, 0xAA, 0x33, 0xCC, 0x66, 0x99};

std::string hex6(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", value & 0xFFFFFF);
    return text;
}

// Low byte first: 00 7C 00 gives 0x007C00. It reads three bytes unchecked, so frameComplete()
// tests the payload size before erase() and write() get here.
std::uint32_t address24(std::span<const std::uint8_t> p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
}

// `index` counts from 1 within a run: the first erase or write after powerUp() is number 1.
std::optional<CommandFault> faultFor(const std::map<int, CommandFault>& faults, int index) {
    const auto it = faults.find(index);
    return it == faults.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

Device::Device(const Options& options, FlashModel& flash, Transcript& transcript, TxLine& tx)
    : options_(options), flash_(flash), transcript_(transcript), tx_(tx) {}

void Device::powerUp(Micros now, int baud) {
    // Bytes left over from the last run are logged before the mode line of the new one.
    flushJunk();
    command_.clear();
    pendingStx_.reset();
    inFrame_ = false;
    syncTries_ = 0;
    erases_ = 0;
    writes_ = 0;
    bootCommandSeen_ = false;
    // If the last run erased or wrote flash and left the application entry blank, there is nothing
    // to start, so App mode comes up in the bootloader. The flag is read before it is cleared;
    // flash that was blank without any such command still starts as App.
    const bool cutOff = flashChanged_ && !applicationEntry();
    flashChanged_ = false;
    switch (options_.mode) {
        case StartMode::App:
            if (cutOff) {
                mode_ = Mode::Bootloader;
                transcript_.state(now, baud, "mode bootloader");
                break;
            }
            mode_ = Mode::App;
            transcript_.state(now, baud, "mode app");
            break;
        case StartMode::Bootloader:
            mode_ = Mode::Bootloader;
            transcript_.state(now, baud, "mode bootloader");
            break;
        case StartMode::Silent:
            mode_ = Mode::Silent;
            transcript_.state(now, baud, "mode silent");
            break;
    }
}

bool Device::applicationEntry() const {
    const std::uint32_t start = flash_.bootStart();
    // Without four bytes below the boot start inside the flash, subspan() would go out of range;
    // the entry then counts as present. A boot start of 0x7C00 looks at 0x7BFC to 0x7BFF.
    if (start < 4 || start > flash_.bytes().size()) {
        return true;
    }
    const auto entry = flash_.bytes().subspan(start - 4, 4);
    return std::any_of(entry.begin(), entry.end(), [](std::uint8_t b) { return b != 0xFF; });
}

// Unlike powerUp(), this keeps the counters and flashChanged_, as the change of mode belongs to
// the same run.
void Device::enterBootloader(Micros now, int baud) {
    flushJunk();
    command_.clear();
    mode_ = Mode::Bootloader;
    transcript_.state(now, baud, "mode bootloader");
}

void Device::receive(const RxByte& byte) {
    // Once set, vanishing_ stays set, even through powerUp(), so later bytes leave no trace in the
    // transcript.
    if (vanishing_) {
        return;
    }
    switch (mode_) {
        case Mode::App:
            appByte(byte);
            break;
        case Mode::Bootloader:
            bootByte(byte);
            break;
        case Mode::Silent:
            addJunk({&byte.value, 1}, byte.at, byte.baud);
            break;
    }
}

void Device::tick(Micros now) {
    // The deadline is the end of the window that bootByte() allows for a following byte. Reaching
    // it in silence makes the STX a sync byte.
    if (pendingStx_ &&
        now >= pendingStx_->at + byteTime(pendingStx_->baud, options_.pacing) + syncSlack) {
        resolveStx(false);
    }
    if (mode_ == Mode::App && !command_.empty() && now - commandLastAt_ >= commandGap) {
        // The junk takes the time of the command's last byte. As commandGap is longer than
        // junkQuiet, the step below logs it in this same tick.
        addJunk(command_, commandLastAt_, commandBaud_);
        command_.clear();
    }
    if (!junk_.empty() && now - junkAt_ >= junkQuiet) {
        flushJunk();
    }
}

// The conditions and sums repeat those of tick(). If one side changed alone, the owner would wake
// too late or wake with nothing to do.
std::optional<Micros> Device::nextDeadline() const {
    std::optional<Micros> next;
    auto consider = [&next](Micros t) { next = next ? std::min(*next, t) : t; };
    if (pendingStx_) {
        consider(pendingStx_->at + byteTime(pendingStx_->baud, options_.pacing) + syncSlack);
    }
    if (mode_ == Mode::App && !command_.empty()) {
        consider(commandLastAt_ + commandGap);
    }
    if (!junk_.empty()) {
        consider(junkAt_ + junkQuiet);
    }
    return next;
}

void Device::appByte(const RxByte& byte) {
    // The gap is tested here as well as in tick(), so a late byte starts a new command even if no
    // tick came in between.
    if (!command_.empty() && byte.at - commandLastAt_ >= commandGap) {
        addJunk(command_, commandLastAt_, byte.baud);
        command_.clear();
    }
    command_.push_back(byte.value);
    commandLastAt_ = byte.at;
    commandBaud_ = byte.baud;
    // The second byte is the total length, counting code, length and CRC, hence at least 3. A
    // length outside 3 to 64 drops both bytes at once instead of waiting for the rest, and the
    // next byte is taken as a code.
    if (command_.size() == 2 && (command_[1] < 3 || command_[1] > 64)) {
        addJunk(command_, byte.at, byte.baud);
        command_.clear();
    } else if (command_.size() >= 2 && command_.size() == command_[1]) {
        appCommand(byte);
    }
}

void Device::appCommand(const RxByte& last) {
    // The frame is moved out and command_ emptied first, so that each way out of this method
    // leaves it ready for the next command.
    const std::vector<std::uint8_t> frame = std::move(command_);
    command_.clear();
    const std::size_t n = frame.size();
    const std::uint8_t code = frame[0];
    // n is at least 3, as appByte() lets no shorter length through, so the CRC byte is there to
    // compare. A good CRC with an unknown code is junk too.
    const bool good = crc8(std::span(frame).first(n - 1)) == frame[n - 1];
    if (!good || (code != probeCode && code != resetCode)) {
        addJunk(frame, last.at, last.baud);
        return;
    }
    flushJunk();
    transcript_.rx(last.at, n, last.baud, "dev " + hex2(code));
    const Answer kind = code == probeCode ? Answer::Probe : Answer::Reset;
    // The command is already logged at this point, so the transcript shows what made the device
    // vanish.
    if (options_.vanishAt == kind) {
        vanishing_ = true;
        return;
    }
    const Micros at = last.at + Micros{lateness(options_, kind)} * 1000;
    // The first option that matches wins: garbage, then short, then no answer. With probeGarbage
    // set, noProbeAnswer has no effect.
    if (code == probeCode && options_.probeGarbage) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < *options_.probeGarbage; ++i) {
            // A linear congruential generator in wrapping 32-bit arithmetic, so each test run sees
            // the same bytes. From the initial 1 the state becomes 0x41C67EA6, and the first byte
            // is 0xC6.
            garbage_ = garbage_ * 1103515245U + 12345U;
            bytes.push_back(static_cast<std::uint8_t>(garbage_ >> 16));
        }
        answer(std::move(bytes), "dev-garbage 81", at, false);
    } else if (code == probeCode && options_.probeShort) {
        // A length of 2 is below the 3 of the shortest frame, so this can never pass as a valid
        // answer.
        std::vector<std::uint8_t> bytes = {probeCode, 0x02};
        for (int i = 0; i < *options_.probeShort; ++i) {
            bytes.push_back(noiseBytes[noiseSeed_++ % std::size(noiseBytes)]);
        }
        answer(std::move(bytes), "dev-short 81", at, false);
    } else if (code == probeCode && !options_.noProbeAnswer) {
        answer(deviceFrame(probeCode, probePayload), "dev-answer 81", at, false);
    } else if (code == resetCode && !options_.noResetAnswer) {
        // The mode change is tied to the answer: until it has left the line the device still acts
        // as the application, and with noResetAnswer nothing here changes the mode.
        answer(deviceFrame(resetCode, {}), "dev-answer 93", at, false, AfterSent::EnterBootloader);
    }
}

void Device::bootByte(const RxByte& byte) {
    // The gap decides what the waiting STX was. Within the window it opened a frame and this byte
    // is the first inside it; after the window it was a sync byte and this one stands on its own.
    if (pendingStx_) {
        const Micros window = byteTime(pendingStx_->baud, options_.pacing) + syncSlack;
        resolveStx(byte.at <= pendingStx_->at + window);
    }
    if (inFrame_) {
        // After an escape, STX is data. Two quick STX bytes open a frame with the first, then give
        // it up here: the first becomes junk and the second waits in its place.
        if (byte.value == STX && !frame_.escaping()) {
            // A new start marker abandons the frame in progress.
            addJunk(frame_.wire(), byte.at, byte.baud);
            inFrame_ = false;
            pendingStx_ = byte;
            return;
        }
        switch (frame_.feed(byte.value)) {
            case FrameCollector::Step::Complete:
                inFrame_ = false;
                frameComplete(byte);
                break;
            case FrameCollector::Step::Overflow:
                inFrame_ = false;
                addJunk(frame_.wire(), byte.at, byte.baud);
                break;
            case FrameCollector::Step::More:
                checkVanish();
                break;
        }
        return;
    }
    if (byte.value == STX) {
        pendingStx_ = byte;
        return;
    }
    addJunk({&byte.value, 1}, byte.at, byte.baud);
}

void Device::resolveStx(bool moreBytes) {
    // The copy is taken before reset() ends the life of the stored byte; sync() still needs its
    // time and rate.
    const RxByte stx = *pendingStx_;
    pendingStx_.reset();
    if (moreBytes) {
        inFrame_ = true;
        frame_.start();
    } else {
        sync(stx.at, stx.baud);
    }
}

void Device::sync(Micros at, int baud) {
    flushJunk();
    transcript_.rx(at, 1, baud, "sync");
    if (options_.vanishAt == Answer::Sync) {
        vanishing_ = true;
        return;
    }
    ++syncTries_;
    const Micros ready = at + Micros{lateness(options_, Answer::Sync)} * 1000;
    // With syncAfter 3, the first two tries get silence or the wrong byte, and the third and later
    // ones get STX.
    if (syncTries_ >= options_.syncAfter) {
        answer({STX}, "sync", ready, false);
    } else if (options_.syncWrongByte) {
        answer({*options_.syncWrongByte}, "sync-wrong", ready, false);
    }
}

void Device::frameComplete(const RxByte& last) {
    // A good CRC also means a body of at least three bytes, so the size minus 3 below cannot wrap
    // around. The payload leaves out the command byte in front and the two CRC bytes at the end.
    if (!frame_.crcGood()) {
        addJunk(frame_.wire(), last.at, last.baud);
        return;
    }
    const std::vector<std::uint8_t>& body = frame_.body();
    const auto payload = std::span(body).subspan(1, body.size() - 3);
    switch (body[0]) {
        case infoCommand:
            if (payload.empty()) {
                info(last);
                return;
            }
            break;
        case eraseCommand:
            // address24() reads only three address bytes, so a fourth that is not 0 would be lost;
            // such a frame is refused. payload[4] is the page count.
            if (payload.size() == 5 && payload[3] == 0) {
                erase(last, payload);
                return;
            }
            break;
        case writeCommand:
            // The size has to match the block count exactly: two blocks need 5 + 128 = 133 bytes.
            // The test for 5 bytes comes first because payload[4] is read after it.
            if (payload.size() >= 5 && payload[3] == 0 &&
                payload.size() == 5 + std::size_t{payload[4]} * 64) {
                write(last, payload);
                return;
            }
            break;
        default:
            break;
    }
    // A frame with a good CRC but an unknown command or a wrong size gets no answer and does not
    // count as a bootloader command.
    addJunk(frame_.wire(), last.at, last.baud);
}

void Device::checkVanish() {
    const std::vector<std::uint8_t>& body = frame_.body();
    // The sixth byte holds the page or block count; before it arrives, the threshold of a write
    // cannot be worked out.
    if (body.size() < 6) {
        return;
    }
    std::optional<CommandFault> fault;
    std::size_t threshold = 6;
    if (body[0] == eraseCommand) {
        // The counters go up only when a frame is complete, so the command still arriving has the
        // number after them.
        fault = faultFor(options_.eraseFaults, erases_ + 1);
    } else if (body[0] == writeCommand) {
        fault = faultFor(options_.writeFaults, writes_ + 1);
        // Half the data in, so the port goes while the frame is on the wire.
        threshold += std::size_t{body[5]} * 32;
    }
    if (fault == CommandFault::Vanish && body.size() >= threshold) {
        vanishing_ = true;
    }
}

void Device::stallBefore(int next, const RxByte& last) {
    // stalled_ is not cleared again, so just one stall is logged.
    if (!stalled_ && faultFor(options_.writeFaults, next) == CommandFault::Stall) {
        stalled_ = true;
        transcript_.state(last.at, last.baud, "stall " + std::to_string(next));
    }
}

void Device::info(const RxByte& last) {
    flushJunk();
    transcript_.rx(last.at, frame_.wire().size(), last.baud, "info");
    bootCommandSeen_ = true;
    if (options_.vanishAt == Answer::Info) {
        vanishing_ = true;
        return;
    }
    if (options_.noInfoAnswer) {
        return;
    }
    const std::uint32_t start = flash_.bootStart();
    // The boot block reaches from the boot start to 0x10000, sent low byte first: a start of
    // 0x7C00 gives 0x8400, on the wire as 00 84.
    const std::uint32_t blockSize = start <= 0x10000 ? 0x10000 - start : 0;
    std::vector<std::uint8_t> body = {
        static_cast<std::uint8_t>(blockSize & 0xFF),
        static_cast<std::uint8_t>(blockSize >> 8 & 0xFF),
        bootloaderVersion[0],
        bootloaderVersion[1],
        FlashModel::pageSize,  // erase page size
        64,                    // write block size
        static_cast<std::uint8_t>(start & 0xFF),
        static_cast<std::uint8_t>(start >> 8 & 0xFF),
        static_cast<std::uint8_t>(start >> 16 & 0xFF),
        static_cast<std::uint8_t>(start >> 24 & 0xFF),
    };
    // The answer normally has no command byte, so this one shifts every field by a place. The CRC
    // is computed afterwards and covers it, leaving the layout as the only error.
    if (options_.infoWrongCmd) {
        body.insert(body.begin(), infoCommand);
    }
    const std::uint16_t crc = crc16(body) ^ (options_.infoBadCrc ? crcDamage : 0);
    std::vector<std::uint8_t> bytes = encodeFrame(body, crc);
    // The padding follows the ETX, so the frame itself stays intact with extra zeros behind it.
    if (options_.infoLong && bytes.size() < longInfoSize) {
        bytes.resize(longInfoSize, 0x00);
    }
    answer(std::move(bytes), "info-answer",
           last.at + Micros{lateness(options_, Answer::Info)} * 1000, true);
}

void Device::erase(const RxByte& last, std::span<const std::uint8_t> payload) {
    const std::uint32_t address = address24(payload);
    const int pages = payload[4];
    flushJunk();
    transcript_.rx(last.at, frame_.wire().size(), last.baud,
                   "erase " + hex6(address) + " " + std::to_string(pages));
    bootCommandSeen_ = true;
    ++erases_;
    flashChanged_ = true;
    // The address names the highest byte to erase, and the pages run downward from it: 0x7BFF with
    // 2 pages gives 0x7B80 up to, not including, 0x7C00. Signed 64-bit values are used because the
    // start can fall below 0; FlashModel::erase() then clips it.
    const std::int64_t end = std::int64_t{address} + 1;
    const std::int64_t start = end - std::int64_t{pages} * FlashModel::pageSize;
    flash_.erase(start, end);
    // Erase runs from the top down; the one that reaches the bottom is the last.
    if (start <= 0 && writes_ == 0) {
        stallBefore(1, last);
    }
    // erases_ has already been raised, so it is the number of this command, the same one
    // checkVanish() looked up as erases_ + 1.
    commandAnswer(last, eraseCommand, options_.eraseMs, faultFor(options_.eraseFaults, erases_));
}

void Device::write(const RxByte& last, std::span<const std::uint8_t> payload) {
    const std::uint32_t address = address24(payload);
    const int blocks = payload[4];
    flushJunk();
    transcript_.rx(last.at, frame_.wire().size(), last.baud,
                   "write " + hex6(address) + " " + std::to_string(blocks));
    bootCommandSeen_ = true;
    ++writes_;
    flashChanged_ = true;
    // The flash is programmed whatever fault the answer has, so after a silent or damaged answer
    // the data is in place all the same.
    flash_.write(address, payload.subspan(5));
    // This has to come before the answer is queued, or the next write could arrive before the
    // device stops taking bytes.
    stallBefore(writes_ + 1, last);
    commandAnswer(last, writeCommand, options_.writeMs, faultFor(options_.writeFaults, writes_));
}

void Device::commandAnswer(const RxByte& last, std::uint8_t command, int deviceMs,
                           std::optional<CommandFault> fault) {
    if (fault == CommandFault::Silent || fault == CommandFault::Vanish) {
        return;
    }
    std::uint8_t code = command;
    if (fault == CommandFault::WrongCmd) {
        // 0x03 -> 0x02 and 0x04 -> 0x05: the answer keeps its length on the wire.
        code ^= 0x01;
    }
    const std::uint8_t body[] = {code};
    // The CRC is taken over the changed code, so a wrong command arrives in an otherwise valid
    // frame and BadCrc stays a separate fault.
    const std::uint16_t crc = crc16(body) ^ (fault == CommandFault::BadCrc ? crcDamage : 0);
    std::vector<std::uint8_t> bytes = encodeFrame(body, crc);
    if (fault == CommandFault::Etx5) {
        // The last byte is the ETX; with 0x00 in its place the frame keeps its length but has no
        // end.
        bytes.back() = 0x00;
    }
    const int late = lateness(options_, command == eraseCommand ? Answer::Erase : Answer::Write);
    // Both delays are in milliseconds and count from the last byte of the command, not from the
    // present call.
    const Micros at = last.at + (Micros{deviceMs} + late) * 1000;
    answer(std::move(bytes), command == eraseCommand ? "erase-answer" : "write-answer", at, true);
}

void Device::answer(std::vector<std::uint8_t> bytes, const std::string& kind, Micros at, bool noisy,
                    AfterSent after) {
    // Noise is a group of its own, pushed first with the same due time, so it goes ahead of the
    // answer.
    if (noisy && options_.noise > 0) {
        TxGroup noise{{}, "noise", at};
        for (int i = 0; i < options_.noise; ++i) {
            noise.bytes.push_back(noiseBytes[noiseSeed_++ % std::size(noiseBytes)]);
        }
        tx_.push(std::move(noise));
    }
    // A single byte such as the sync answer cannot be split. Five bytes go as 2 and 3, the second
    // part splitMs after the first. `after` travels with the second part, so it takes effect only
    // when the whole answer is out.
    if (options_.splitMs > 0 && bytes.size() >= 2) {
        const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
        tx_.push({{bytes.begin(), bytes.begin() + half}, kind + " 1/2", at});
        tx_.push({{bytes.begin() + half, bytes.end()},
                  kind + " 2/2",
                  0,
                  Micros{options_.splitMs} * 1000,
                  after});
        return;
    }
    tx_.push({std::move(bytes), kind, at, 0, after});
}

void Device::addJunk(std::span<const std::uint8_t> bytes, Micros at, int baud) {
    junk_.insert(junk_.end(), bytes.begin(), bytes.end());
    // The whole group carries the time and rate of its newest bytes, so each addition also puts
    // off the quiet-line flush.
    junkAt_ = at;
    junkBaud_ = baud;
}

void Device::flushJunk() {
    if (junk_.empty()) {
        return;
    }
    transcript_.rx(junkAt_, junk_.size(), junkBaud_, Transcript::junkKind(junk_));
    junk_.clear();
}

}  // namespace sim
