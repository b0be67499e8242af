#pragma once

#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

class SerialDevice;
class TNorvComm;

// Receive thread of TNorvComm: reads the device one byte at a time into the armed request and,
// when the request is complete, has the owner's DataReady run on the main thread and waits
// for it. The object itself lives on the main thread; every public call is made there.
//
// All request and lifecycle fields sit under one mutex, so a byte is only ever stored into the
// request that is current at that moment, and a request that was replaced or stopped receives
// nothing more.
class TRead : public QThread {
    Q_OBJECT

public:
    TRead(TNorvComm* owner, SerialDevice* device);
    // Ends the thread and waits for it; a pending hand-over is dropped.
    ~TRead() override;

    // Arms a request for bytes bytes into buffer, replacing any earlier one. Each stored byte is
    // followed by a zero, so buffer needs room for bytes + 1.
    void arm(std::uint8_t* buffer, int bytes);
    void disarm();
    bool armed() const;
    // Bytes stored so far for the current request.
    int position() const;
    // Bytes read from the device since the thread started.
    std::int64_t received() const;

    // Returns once the thread does no device I/O until wake(); a read in flight is cancelled.
    // A thread that waits for its hand-over is not touching the device, so this never waits
    // for the main thread. The device's reads stay cancelled until it is opened again.
    void park();
    // Lets a parked thread read again, from the device as it is now open.
    void wake();
    // Asks the thread to leave its loop, cancels a read in flight and drops a pending
    // hand-over, so that wait() returns within one pass (at most one read time-out where a read
    // cannot be cancelled) without the main thread processing events.
    void end();

signals:
    // Emitted by the thread for a completed request; delivered queued on the main thread.
    void handOverReady();

protected:
    void run() override;

private:
    using Lock = std::unique_lock<std::mutex>;

    // Next byte for the armed request: a byte read while no request was armed, else the device.
    // False when there was none.
    bool nextByte(Lock& lock, std::uint8_t& byte);
    void store(Lock& lock, std::uint8_t byte);
    void handOver(Lock& lock);
    // Runs on the main thread for a queued hand-over.
    void deliver();
    // Sleeps between passes; park and end requests cut it short.
    void idle(Lock& lock);

    TNorvComm* const Owner;
    SerialDevice* const Device;

    mutable std::mutex Mutex;
    std::condition_variable Changed;

    bool IsArmed = false;
    int Count = 0;
    int Position = 0;
    std::uint8_t* Destination = nullptr;
    // A byte that came in while the request it was read for was being stopped.
    std::optional<std::uint8_t> Carried;

    bool ParkRequested = false;
    bool EndRequested = false;
    bool InDeviceRead = false;
    bool HandOverPending = false;
    std::int64_t ReceivedBytes = 0;
};
