#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "Bootloadercomm.h"
#include "UpdateSequence.h"

class QObject;
class FlasherHost;
class LogList;
class TextTarget;

// One update put together: the transmit and receive buffers and the program image, the
// bootloader object they are lent to, and the update sequence that drives it. The flasher's
// window, the command line's worker and the soak bench each own one; the bootloader tests use
// its bootloader object directly.
class UpdateRun {
public:
    // The bootloader object's timer and serial component are created with `owner` as their
    // parent, so the owner must outlive this object; so must the host, the log and the
    // port-state target (either may be null).
    UpdateRun(QObject* owner, FlasherHost& host, LogList* log, TextTarget* portState,
              UpdateSequence::ImageLoader loadImage);
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // Sets the opening rate, 19200, and opens `port`; true when the port is open. A name the
    // serial component refuses leaves the port closed, never opens its default port.
    bool open(const QString& port);
    // Port check and probe; false when the run has ended already (see UpdateSequence).
    bool start();
    // The rest of the run into the program image, after start() returned true.
    void update();

    NorvBootloader& bootloader() { return Bootloader; }
    std::vector<std::uint8_t>& rxBuffer() { return RxBuffer; }

private:
    // Lent to the bootloader object, so declared before it and outliving it.
    std::vector<std::uint8_t> TxBuffer;
    std::vector<std::uint8_t> RxBuffer;
    std::vector<std::uint8_t> ProgramImage;
    NorvBootloader Bootloader;
    UpdateSequence Sequence;
};
