#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FlashModel.h"
#include "Framing.h"
#include "Options.h"
#include "Timing.h"
#include "Transcript.h"
#include "WireLines.h"

namespace sim {

// The device's behaviour, free of any I/O: bytes come in with their arrival times, answers go
// to the transmit line, events to the transcript. The owner drives time with tick().
class Device {
public:
    Device(const Options& options, FlashModel& flash, Transcript& transcript, TxLine& tx);

    // Start (or restart after a run) in the configured mode with all counters reset.
    void powerUp(Micros now, int baud);
    void receive(const RxByte& byte);
    void tick(Micros now);
    // The next time tick() has something to decide.
    std::optional<Micros> nextDeadline() const;
    // The application's answer to the reset command has left the line.
    void enterBootloader(Micros now, int baud);
    // The application's entry, the four bytes below the boot start, is not blank.
    bool applicationEntry() const;

    bool vanishing() const { return vanishing_; }
    // The device takes no more bytes: a write command with the stall fault is due.
    bool stalled() const { return stalled_; }
    // A valid information, erase or write command arrived since powerUp().
    bool bootloaderCommandSeen() const { return bootCommandSeen_; }

    // A lone STX is a sync byte; one followed this soon (plus a byte time) by more bytes
    // starts a frame.
    static constexpr Micros syncSlack = 2000;
    // Junk bytes are logged as one group once the line has been quiet this long.
    static constexpr Micros junkQuiet = 20000;
    // A device command that stalls this long is dropped: that framing has no start marker.
    static constexpr Micros commandGap = 100000;

private:
    enum class Mode { App, Bootloader, Silent };

    void appByte(const RxByte& byte);
    void appCommand(const RxByte& last);
    void bootByte(const RxByte& byte);
    void resolveStx(bool moreBytes);
    void sync(Micros at, int baud);
    void frameComplete(const RxByte& last);
    void checkVanish();
    // Stops taking bytes when write command `next` has the stall fault, before the answer that
    // lets the flasher send it goes out.
    void stallBefore(int next, const RxByte& last);
    void info(const RxByte& last);
    void erase(const RxByte& last, std::span<const std::uint8_t> payload);
    void write(const RxByte& last, std::span<const std::uint8_t> payload);
    void commandAnswer(const RxByte& last, std::uint8_t command, int deviceMs,
                       std::optional<CommandFault> fault);
    void answer(std::vector<std::uint8_t> bytes, const std::string& kind, Micros at, bool noisy,
                AfterSent after = AfterSent::Nothing);
    void addJunk(std::span<const std::uint8_t> bytes, Micros at, int baud);
    void flushJunk();

    const Options& options_;
    FlashModel& flash_;
    Transcript& transcript_;
    TxLine& tx_;

    Mode mode_ = Mode::App;

    std::vector<std::uint8_t> command_;
    Micros commandLastAt_ = 0;
    int commandBaud_ = 0;

    std::optional<RxByte> pendingStx_;
    bool inFrame_ = false;
    FrameCollector frame_;

    std::vector<std::uint8_t> junk_;
    Micros junkAt_ = 0;
    int junkBaud_ = 0;

    int syncTries_ = 0;
    int erases_ = 0;
    int writes_ = 0;
    int noiseSeed_ = 0;
    bool bootCommandSeen_ = false;
    // An erase or write arrived since powerUp().
    bool flashChanged_ = false;
    bool vanishing_ = false;
    bool stalled_ = false;
    std::uint32_t garbage_ = 1;
};

}  // namespace sim
