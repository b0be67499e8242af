/*
 * Joins buffers, bootloader object and sequence into one run and passes its calls on to the
 * sequence. They are meant to come in the order open, start, update.
 */
#include "UpdateRun.h"

#include <utility>

#include "FirmwareImage.h"
#include "FlasherHost.h"
#include "FrameCodec.h"

UpdateRun::UpdateRun(QObject* owner, FlasherHost& host, LogList* log, TextTarget* portState,
                     UpdateSequence::ImageLoader loadImage)
    : TxBuffer(TxBufferSize),
      RxBuffer(RxBufferSize),
      ProgramImage(ProgramImageSize),
      Bootloader(owner, &host),
      Sequence(Bootloader, host, std::move(loadImage)) {
    Bootloader.InfoList = log;
    Bootloader.setStatusTarget(portState);
    // Both buffers are lent by address: a vector resized later could move and leave the bootloader
    // object with the old memory.
    Bootloader.setTxBuffer(TxBuffer.data(), static_cast<int>(TxBuffer.size()));
    Bootloader.setRxBuffer(RxBuffer.data(), static_cast<int>(RxBuffer.size()));
}

bool UpdateRun::open(const QString& port) {
    return Sequence.open(port);
}

bool UpdateRun::start() {
    return Sequence.start();
}

void UpdateRun::update() {
    Sequence.update(ProgramImage.data());
}
