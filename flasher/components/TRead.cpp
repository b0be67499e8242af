#include "TRead.h"

#include "Norvcomm.h"
#include "SerialDevice.h"

#include <QPointer>

#include <chrono>

namespace {
constexpr std::chrono::milliseconds idlePause{5};
}

TRead::TRead(TNorvComm* owner, SerialDevice* device) : owner(owner), device(device) {
    // This object lives on the main thread, so the hand-over runs there; destroying the object
    // drops one that is still queued.
    connect(this, &TRead::handOverReady, this, &TRead::deliver, Qt::QueuedConnection);
}

TRead::~TRead() {
    end();
    wait();
}

void TRead::arm(std::uint8_t* buffer, int bytes) {
    const std::lock_guard guard(mutex);
    count = bytes;
    destination = buffer;
    position_ = 0;
    isArmed = true;
    changed.notify_all();
}

void TRead::disarm() {
    const std::lock_guard guard(mutex);
    isArmed = false;
}

bool TRead::armed() const {
    const std::lock_guard guard(mutex);
    return isArmed;
}

int TRead::position() const {
    const std::lock_guard guard(mutex);
    return position_;
}

std::int64_t TRead::received() const {
    const std::lock_guard guard(mutex);
    return receivedBytes;
}

void TRead::park() {
    Lock lock(mutex);
    parkRequested = true;
    changed.notify_all();
    // The read in flight ends at once instead of after its time-out; the device stays open
    // until it has, since the caller closes it only once this returns.
    device->cancelReads();
    changed.wait(lock, [this] { return !inDeviceRead; });
}

void TRead::wake() {
    const std::lock_guard guard(mutex);
    parkRequested = false;
    // Bytes of the device as it was before the close do not belong to the new one.
    carried.reset();
    changed.notify_all();
}

void TRead::end() {
    const std::lock_guard guard(mutex);
    endRequested = true;
    handOverPending = false;
    device->cancelReads();
    changed.notify_all();
}

void TRead::run() {
    Lock lock(mutex);
    while (!endRequested) {
        if (parkRequested) {
            changed.wait(lock, [this] { return !parkRequested || endRequested; });
            continue;
        }
        if (!isArmed) {
            changed.wait_for(lock, idlePause);
            continue;
        }
        std::uint8_t byte = 0;
        if (!nextByte(lock, byte)) {
            idle(lock);
            continue;
        }
        store(lock, byte);
    }
}

bool TRead::nextByte(Lock& lock, std::uint8_t& byte) {
    if (carried) {
        byte = *carried;
        carried.reset();
        return true;
    }
    inDeviceRead = true;
    lock.unlock();
    const int got = device->readByte(byte);
    lock.lock();
    inDeviceRead = false;
    changed.notify_all();
    receivedBytes += got == 1 ? 1 : 0;
    return got == 1;
}

void TRead::store(Lock& lock, std::uint8_t byte) {
    // The request may have been stopped while the byte was on its way; it then waits for the
    // next request instead of landing in a buffer its caller has taken back.
    if (!isArmed) {
        carried = byte;
        return;
    }
    destination[position_] = byte;
    ++position_;
    destination[position_] = 0;
    if (position_ == count) {
        position_ = 0;
        isArmed = false;
        handOver(lock);
    }
}

void TRead::handOver(Lock& lock) {
    // An end request may have come while the last byte was being read: the main thread then
    // waits for this thread to leave and would never run the hand-over.
    if (endRequested) {
        return;
    }
    handOverPending = true;
    lock.unlock();
    emit handOverReady();
    lock.lock();
    changed.wait(lock, [this] { return !handOverPending; });
}

void TRead::deliver() {
    {
        const std::lock_guard guard(mutex);
        if (!handOverPending) {
            return;
        }
    }
    // A handler may end the component's thread (KillComm), which destroys this object.
    const QPointer<TRead> self(this);
    owner->DataReady();
    if (self.isNull()) {
        return;
    }
    const std::lock_guard guard(mutex);
    handOverPending = false;
    changed.notify_all();
}

void TRead::idle(Lock& lock) {
    changed.wait_for(lock, idlePause, [this] { return parkRequested || endRequested; });
}
