#include "TWrite.h"

#include "EventLoopWait.h"
#include "SerialDevice.h"

TWrite::TWrite(SerialDevice* device) : Device(device), Thread([this] { run(); }) {}

TWrite::~TWrite() {
    {
        const std::lock_guard guard(Mutex);
        EndRequested = true;
        Changed.notify_all();
    }
    Thread.join();
}

bool TWrite::write(const std::uint8_t* data, std::size_t count) {
    {
        const std::lock_guard guard(Mutex);
        Data = data;
        Count = count;
        Pending = true;
        Changed.notify_all();
    }
    Delivered = false;
    waitInEventLoop([this] { return Delivered; });
    const std::lock_guard guard(Mutex);
    return Written;
}

void TWrite::waitIdle() {
    Lock lock(Mutex);
    Changed.wait(lock, [this] { return !Pending; });
}

void TWrite::run() {
    Lock lock(Mutex);
    for (;;) {
        Changed.wait(lock, [this] { return Pending || EndRequested; });
        if (!Pending) {
            return;
        }
        const std::uint8_t* data = Data;
        const std::size_t count = Count;
        lock.unlock();
        const bool written = Device->write(data, count);
        lock.lock();
        Written = written;
        Pending = false;
        Changed.notify_all();
        postFinished();
    }
}

void TWrite::postFinished() {
    // Queued to this object, which lives on the main thread: the hand-over runs there, and the
    // object's destruction, which waits for this thread first, drops one not yet run.
    QMetaObject::invokeMethod(this, &TWrite::finished, Qt::QueuedConnection);
}

void TWrite::finished() {
    Delivered = true;
    wakeEventLoopWait();
}
