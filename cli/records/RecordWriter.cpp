#include "RecordWriter.h"

#include <QElapsedTimer>

#include <memory>
#include <utility>

#include "RecordStore.h"

namespace {

// After a write has failed, the records of this long go straight to the spool: a target that went
// away would otherwise cost a bounded wait per device.
constexpr int RetryAfterMs = 10000;

}  // namespace

RecordWriter::RecordWriter(RecordTarget target, RecordSpool spool)
    : Target(std::move(target)), Spool(std::move(spool)), Thread([this] { run(); }) {}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard<std::mutex> guard(Mutex);
        Stopping = true;
        Queue.clear();
    }
    Wake.notify_all();
    Thread.join();
}

int RecordWriter::boundMs() {
    return recordbounds::WriteMs + RecordSpool::LockWaitMs;
}

void RecordWriter::submit(const UpdateRecord& record) {
    {
        std::lock_guard<std::mutex> guard(Mutex);
        Queue.push_back(record);
    }
    Wake.notify_all();
}

bool RecordWriter::finish(QDeadlineTimer deadline) {
    std::unique_lock<std::mutex> lock(Mutex);
    const auto idle = [this] { return Queue.empty() && !Busy; };
    const bool done =
        Idle.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()), idle);
    if (!done) {
        // Nothing is lost in silence: what is still queued is reported as such, and the started
        // lines on the spool keep a trace of each device.
        for (const UpdateRecord& record : Queue) {
            Finished.append({record.id, record.state, Outcome::Lost,
                             QStringLiteral("not written within the run's bound"), 0});
        }
        Queue.clear();
    }
    return done;
}

QList<RecordWriter::Done> RecordWriter::takeDone() {
    std::lock_guard<std::mutex> guard(Mutex);
    return std::exchange(Finished, {});
}

void RecordWriter::run() {
    // Qt's database connections belong to the thread that made them: the store lives here.
    std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>(Target);
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        Wake.wait(lock, [this] { return Stopping || !Queue.empty(); });
        if (Stopping) {
            return;
        }
        const UpdateRecord record = Queue.front();
        Queue.pop_front();
        Busy = true;
        lock.unlock();

        Done done{record.id, record.state, Outcome::Lost, QString(), 0};
        QElapsedTimer took;
        took.start();
        bool tried = false;
        if (QuietUntil.hasExpired()) {
            tried = true;
            bool added = false;
            if (store->write(record, QDeadlineTimer(recordbounds::WriteMs), &done.error, &added)) {
                done.outcome = Outcome::Written;
                QuietUntil = QDeadlineTimer();
            } else {
                QuietUntil = QDeadlineTimer(RetryAfterMs);
            }
        } else {
            done.error = QStringLiteral("not tried: a write failed less than %1 s ago")
                             .arg(RetryAfterMs / 1000);
        }
        if (tried) {
            done.seconds = double(took.nsecsElapsed()) / 1e9;
        }
        if (done.outcome != Outcome::Written) {
            if (record.state == RecordStarted) {
                // Its line is on the spool since before the device's first byte.
                done.outcome = Outcome::Spooled;
            } else {
                QString spoolError;
                if (Spool.append(record, &spoolError)) {
                    done.outcome = Outcome::Spooled;
                } else {
                    done.error += QStringLiteral("; spool: ") + spoolError;
                }
            }
        }

        lock.lock();
        Finished.append(done);
        Busy = false;
        if (Queue.empty()) {
            Idle.notify_all();
        }
    }
}
