#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

// The programs' waits sleep in the event loop until an event handler sets the flag they look
// at. Qt's Windows event dispatcher delivers the events posted from other threads (precise
// timers, queued hand-overs, process notifications) at the start of processEvents() and then
// sleeps on until a further event comes, so a flag set by such an event would leave its wait
// asleep, for ever when nothing else happens. Whoever sets a flag that a wait looks at
// therefore calls wakeEventLoopWait() afterwards.

// Handles events, sleeping while there are none, until done() holds.
template <typename Done>
void waitInEventLoop(Done done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Ends the current sleep of a wait in this thread, so that it looks at its flag again.
inline void wakeEventLoopWait() {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        dispatcher->wakeUp();
    }
}

// Marks a wait in flight for its scope. The events handled meanwhile may call back into the
// object that waits; its entry points look at the flag and refuse work that would interleave
// with the wait's own.
class WaitInFlight {
public:
    explicit WaitInFlight(bool& flag) : Flag(flag) { Flag = true; }
    ~WaitInFlight() { Flag = false; }
    WaitInFlight(const WaitInFlight&) = delete;
    WaitInFlight& operator=(const WaitInFlight&) = delete;

private:
    bool& Flag;
};
