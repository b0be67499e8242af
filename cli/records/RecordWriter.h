#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "RecordSpool.h"
#include "RecordTarget.h"
#include "UpdateRecord.h"

// Writes records to their target on a thread of its own, each within its bound, and spools an
// ended record the target does not take. The thread that reads the workers' lines hands records
// over and never waits for a database; a frozen server costs one bound, after which records go
// straight to the spool for a while.
class RecordWriter {
public:
    enum class Outcome { Written, Spooled, Lost };
    struct Done {
        QString id;
        QString state;
        Outcome outcome = Outcome::Lost;
        QString error;       // what failed, as the system or the server said it
        double seconds = 0;  // the write's time, a failed one included
    };

    RecordWriter(RecordTarget target, RecordSpool spool);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues the record. A "started" record is on the spool already and is only written; an
    // ended one is spooled when the target does not take it.
    void submit(const UpdateRecord& record);

    // Waits until every record handed over has been dealt with, at most until `deadline`; false
    // when some were not (their Done entries then say so).
    bool finish(QDeadlineTimer deadline);

    // What became of the records dealt with since the last call.
    QList<Done> takeDone();

    // The longest a record can take from submit() to its outcome once it is at the head of the
    // queue: one bounded write and a spool append.
    static int boundMs();

private:
    void run();
    Done handle(const UpdateRecord& record);

    RecordTarget Target;
    RecordSpool Spool;
    std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Idle;
    std::deque<UpdateRecord> Queue;
    QList<Done> Finished;
    bool Busy = false;
    bool Stopping = false;
    QDeadlineTimer QuietUntil;  // after a failed write: records go straight to the spool
    std::thread Thread;
};
