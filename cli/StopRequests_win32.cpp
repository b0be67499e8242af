/*
 * Passes console requests from consolecontrol to the handler. The constructor registers deliver
 * with this object as context, deliver queues a call to take on the object's thread, and the
 * destructor unregisters it.
 */
#include "StopRequests.h"

#include "ConsoleControl_win32.h"

namespace {

StopRequest stopRequestOf(consolecontrol::Request request) {
    switch (request) {
        case consolecontrol::Request::Interrupt:
            return StopRequest::Interrupt;
        case consolecontrol::Request::Now:
            return StopRequest::Now;
        case consolecontrol::Request::Closing:
            break;
    }
    return StopRequest::Closing;
}

// On the system's handler thread: the request goes to the watch's thread through its event loop.
void deliver(void* context, consolecontrol::Request request) {
    auto* watch = static_cast<StopRequests*>(context);
    const StopRequest stop = stopRequestOf(request);
    // The queued call is bound to the watch, so Qt discards it if the watch is destroyed first.
    QMetaObject::invokeMethod(
        watch, [watch, stop] { watch->take(stop); }, Qt::QueuedConnection);
}

}  // namespace

struct StopRequests::Private {};

StopRequests::StopRequests(std::function<void(StopRequest)> handler)
    : Handler(std::move(handler)), d(std::make_unique<Private>()) {
    consolecontrol::watch(deliver, this);
}

StopRequests::~StopRequests() {
    consolecontrol::unwatch();
}

void StopRequests::take(StopRequest request) {
    Handler(request);
}

// Releases the system's handler thread, which waits for this while the console closes.
void StopRequests::readyToEnd() {
    consolecontrol::readyToEnd();
}
