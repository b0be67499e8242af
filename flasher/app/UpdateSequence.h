#pragma once

#include <cstdint>
#include <functional>

class NorvBootloader;
class FlasherHost;

// The unattended update, step by step, as UpdateRun runs it for the flasher, the command line
// and the soak bench: port check, probe of the application firmware, image load, activation of
// the bootloader (with one more information request when the activation fails), erase, write.
// Every outcome is one result text handed to the host, followed by the request to end; an
// activation that asked to end has written its own result, and nothing more is written then.
class UpdateSequence {
public:
    enum class Step { Probe, LoadImage, Activate, Erase, Write, Done };

    // Fills the 131072-byte program image; false when the firmware is not acceptable.
    using ImageLoader = std::function<bool(std::uint8_t* image)>;

    UpdateSequence(NorvBootloader& bootloader, FlasherHost& host, ImageLoader loadImage);
    // Told as each step begins, and with Done once the run has ended (whatever its outcome).
    std::function<void(Step)> OnStep;

    // Port check and probe; false when the run has ended already.
    bool start();
    // The rest of the run, after start() returned true.
    void update(std::uint8_t* image);

private:
    void enter(Step step);
    void finish(const char* result);

    ImageLoader LoadImage;
    NorvBootloader& Bootloader;
    FlasherHost& Host;
    bool ResetByCommand = false;
};
