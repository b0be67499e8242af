/*
 * Runs the update as a chain of steps in which a failure ends the run with its result text. The
 * port is opened first, then checked and the application probed; the probe's answer is kept in
 * ResetByCommand for the activation. The three public calls share the Running flag, which turns
 * away a call made while another is at work.
 */
#include "UpdateSequence.h"

#include <utility>

#include "Bootloadercomm.h"
#include "EventLoopWait.h"
#include "FlasherHost.h"
#include "ResultTexts.h"

UpdateSequence::UpdateSequence(NorvBootloader& bootloader, FlasherHost& host, ImageLoader loadImage)
    : LoadImage(std::move(loadImage)), Bootloader(bootloader), Host(host) {}

bool UpdateSequence::open(const QString& port) {
    if (Running) {
        return false;
    }
    const WaitInFlight running(Running);
    enter(UpdateStep::Open);
    Bootloader.setBaudRate(QStringLiteral("19200"));
    Bootloader.setPort(port);
    // The outcome is read back from the port's state, as the calls above return nothing that is
    // used.
    return Bootloader.getCommStat().Active;
}

bool UpdateSequence::start() {
    if (Running) {
        return false;
    }
    const WaitInFlight running(Running);
    if (!Bootloader.getCommStat().Active) {
        finish(status::CantOpenPort);
        return false;
    }
    enter(UpdateStep::Probe);
    Bootloader.setBootloaderMode(false);
    ResetByCommand = Bootloader.probeApplication();
    return true;
}

void UpdateSequence::update(std::uint8_t* image) {
    if (Running) {
        return;
    }
    const WaitInFlight running(Running);
    enter(UpdateStep::Load);
    // A refused image ends the run here, before the erase, so the device keeps the firmware it
    // has.
    if (!LoadImage(image)) {
        finish(status::BadUpdateData);
        return;
    }
    // The port was open in start() but may have closed since.
    if (!Bootloader.getCommStat().Active) {
        finish(status::CantOpenPort);
        return;
    }
    enter(UpdateStep::Activate);
    if (!Bootloader.activateBootloader(ResetByCommand)) {
        // The activation has written its own result when it asked to end.
        if (Host.Terminated()) {
            enter(UpdateStep::Done);
            return;
        }
        // An answer here means that the bootloader is running after all, and the run goes on to
        // the erase.
        if (!Bootloader.getBootloaderInfo()) {
            finish(status::NoBootloader);
            return;
        }
    }
    enter(UpdateStep::Erase);
    if (!Bootloader.eraseFlash()) {
        finish(status::EraseError);
        return;
    }
    enter(UpdateStep::Write);
    const bool written = Bootloader.writeFlash(image);
    finish(written ? status::OK : status::WriteError);
}

void UpdateSequence::enter(UpdateStep step) {
    Host.progress({step});
}

void UpdateSequence::finish(const char* result) {
    enter(UpdateStep::Done);
    // The result is handed over before the request to end, so that it is in place when the program
    // goes.
    Host.WriteStatus(result);
    Host.Terminate();
}
