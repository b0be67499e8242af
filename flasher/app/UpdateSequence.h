#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "UpdateStep.h"

class NorvBootloader;
class FlasherHost;

// The unattended update, step by step, as UpdateRun runs it for the flasher, the command line
// and the soak bench: opening of the port, port check, probe of the application firmware, image
// load, activation of the bootloader (with one more information request when the activation
// fails), erase, write. It reports each step to the host as it enters it, and Done once the run
// has ended, whatever its outcome. Every outcome is one result text handed to the host, followed
// by the request to end; an activation that asked to end has written its own result, and
// nothing more is written then. Its steps wait in the event loop: open, start or update called
// from an event handled meanwhile does nothing (start returns false), so that no second run
// starts inside the first and no refused step writes a result.
class UpdateSequence {
public:
    // Fills the 131072-byte program image; false when the firmware is not acceptable.
    using ImageLoader = std::function<bool(std::uint8_t* image)>;

    UpdateSequence(NorvBootloader& bootloader, FlasherHost& host, ImageLoader loadImage);

    // Sets the opening rate, 19200, and opens `port`; true when the port is open.
    bool open(const QString& port);
    // Port check and probe; false when the run has ended already.
    bool start();
    // The rest of the run, after start() returned true.
    void update(std::uint8_t* image);

private:
    void enter(UpdateStep step);
    void finish(const char* result);

    ImageLoader LoadImage;
    NorvBootloader& Bootloader;
    FlasherHost& Host;
    bool ResetByCommand = false;
    bool Running = false;
};
