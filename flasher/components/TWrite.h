#pragma once

#include <QObject>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class SerialDevice;

// Write thread of TNorvComm: writes one block at a time for the main thread, which handles its
// events meanwhile, so that a device that takes its bytes slowly or not at all (a write may wait
// seconds for its bound) never keeps the windows from answering. One thread for the component's
// life: a frame then costs two hand-overs, no thread start. The object lives on the main thread;
// every public call is made there.
class TWrite : public QObject {
    Q_OBJECT

public:
    explicit TWrite(SerialDevice* device);
    // Lets a write in flight end (within its bound), then ends the thread.
    ~TWrite() override;
    TWrite(const TWrite&) = delete;
    TWrite& operator=(const TWrite&) = delete;

    // Has the thread write the block and handles events until it is written or has failed;
    // the device's write decides which. Not re-entrant: the caller keeps a second write from
    // starting in an event handled meanwhile.
    bool write(const std::uint8_t* data, std::size_t count);
    // Blocks until no write is in flight, so that the device may be closed.
    void waitIdle();

private:
    using Lock = std::unique_lock<std::mutex>;

    void run();
    // The write thread's hand-over of a finished write to the main thread.
    void postFinished();
    // Runs on the main thread for a finished write.
    void finished();

    SerialDevice* const Device;

    std::mutex Mutex;
    std::condition_variable Changed;
    const std::uint8_t* Data = nullptr;
    std::size_t Count = 0;
    bool Pending = false;
    bool Written = false;
    bool EndRequested = false;
    // Main thread only: the finished write's hand-over has run.
    bool Delivered = false;

    // Last, so that it starts once the fields above exist.
    std::thread Thread;
};
