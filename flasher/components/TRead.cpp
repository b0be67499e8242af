#include "TRead.h"

#include "Norvcomm.h"
#include "SerialDevice.h"

#include <QPointer>

#include <chrono>

namespace {
constexpr std::chrono::milliseconds idlePause{5};
}

TRead::TRead(TNorvComm* owner, SerialDevice* device) : Owner(owner), Device(device) {
    // This object lives on the main thread, so the hand-over runs there; destroying the object
    // drops one that is still queued.
    connect(this, &TRead::handOverReady, this, &TRead::deliver, Qt::QueuedConnection);
}

TRead::~TRead() {
    end();
    wait();
}

void TRead::arm(std::uint8_t* buffer, int bytes) {
    const std::lock_guard guard(Mutex);
    Count = bytes;
    Destination = buffer;
    Position = 0;
    IsArmed = true;
    Changed.notify_all();
}

void TRead::disarm() {
    const std::lock_guard guard(Mutex);
    IsArmed = false;
}

bool TRead::armed() const {
    const std::lock_guard guard(Mutex);
    return IsArmed;
}

int TRead::position() const {
    const std::lock_guard guard(Mutex);
    return Position;
}

std::int64_t TRead::received() const {
    const std::lock_guard guard(Mutex);
    return ReceivedBytes;
}

void TRead::park() {
    Lock lock(Mutex);
    ParkRequested = true;
    Changed.notify_all();
    // The read in flight ends at once instead of after its time-out; the device stays open
    // until it has, since the caller closes it only once this returns.
    Device->cancelReads();
    Changed.wait(lock, [this] { return !InDeviceRead; });
}

void TRead::wake() {
    const std::lock_guard guard(Mutex);
    ParkRequested = false;
    // Bytes of the device as it was before the close do not belong to the new one.
    Carried.reset();
    Changed.notify_all();
}

void TRead::end() {
    const std::lock_guard guard(Mutex);
    EndRequested = true;
    HandOverPending = false;
    Device->cancelReads();
    Changed.notify_all();
}

void TRead::run() {
    Lock lock(Mutex);
    while (!EndRequested) {
        if (ParkRequested) {
            Changed.wait(lock, [this] { return !ParkRequested || EndRequested; });
            continue;
        }
        if (!IsArmed) {
            Changed.wait_for(lock, idlePause);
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
    if (Carried) {
        byte = *Carried;
        Carried.reset();
        return true;
    }
    InDeviceRead = true;
    lock.unlock();
    const int got = Device->readByte(byte);
    lock.lock();
    InDeviceRead = false;
    Changed.notify_all();
    ReceivedBytes += got == 1 ? 1 : 0;
    return got == 1;
}

void TRead::store(Lock& lock, std::uint8_t byte) {
    // The request may have been stopped while the byte was on its way; it then waits for the
    // next request instead of landing in a buffer its caller has taken back.
    if (!IsArmed) {
        Carried = byte;
        return;
    }
    Destination[Position] = byte;
    ++Position;
    Destination[Position] = 0;
    if (Position == Count) {
        Position = 0;
        IsArmed = false;
        handOver(lock);
    }
}

void TRead::handOver(Lock& lock) {
    // An end request may have come while the last byte was being read: the main thread then
    // waits for this thread to leave and would never run the hand-over.
    if (EndRequested) {
        return;
    }
    HandOverPending = true;
    lock.unlock();
    emit handOverReady();
    lock.lock();
    Changed.wait(lock, [this] { return !HandOverPending; });
}

void TRead::deliver() {
    {
        const std::lock_guard guard(Mutex);
        if (!HandOverPending) {
            return;
        }
    }
    // A handler may end the component's thread (KillComm), which destroys this object.
    const QPointer<TRead> self(this);
    Owner->DataReady();
    if (self.isNull()) {
        return;
    }
    const std::lock_guard guard(Mutex);
    HandOverPending = false;
    Changed.notify_all();
}

void TRead::idle(Lock& lock) {
    Changed.wait_for(lock, idlePause, [this] { return ParkRequested || EndRequested; });
}
