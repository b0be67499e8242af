#include "UpdateSequence.h"

#include <utility>

#include "Bootloadercomm.h"
#include "FlasherHost.h"
#include "ResultTexts.h"

UpdateSequence::UpdateSequence(NorvBootloader& bootloader, FlasherHost& host, ImageLoader loadImage)
    : LoadImage(std::move(loadImage)), Bootloader(bootloader), Host(host) {}

bool UpdateSequence::start() {
    if (!Bootloader.getCommStat().Active) {
        finish(status::CantOpenPort);
        return false;
    }
    enter(Step::Probe);
    Bootloader.setBootloaderMode(false);
    ResetByCommand = Bootloader.probeApplication();
    return true;
}

void UpdateSequence::update(std::uint8_t* image) {
    enter(Step::LoadImage);
    if (!LoadImage(image)) {
        finish(status::BadUpdateData);
        return;
    }
    if (!Bootloader.getCommStat().Active) {
        finish(status::CantOpenPort);
        return;
    }
    enter(Step::Activate);
    if (!Bootloader.activateBootloader(ResetByCommand)) {
        // The activation has written its own result when it asked to end.
        if (Host.Terminated()) {
            enter(Step::Done);
            return;
        }
        if (!Bootloader.getBootloaderInfo()) {
            finish(status::NoBootloader);
            return;
        }
    }
    enter(Step::Erase);
    if (!Bootloader.eraseFlash()) {
        finish(status::EraseError);
        return;
    }
    enter(Step::Write);
    const bool written = Bootloader.writeFlash(image);
    finish(written ? status::OK : status::WriteError);
}

void UpdateSequence::enter(Step step) {
    if (OnStep) {
        OnStep(step);
    }
}

void UpdateSequence::finish(const char* result) {
    enter(Step::Done);
    Host.WriteStatus(result);
    Host.Terminate();
}
