/*
 * Forwards the expiry of a QTimer to OnTimer, looked up at that moment, so the handler can be set
 * or replaced after construction; negative intervals count as 0.
 */
#include "OneShotTimer.h"

OneShotTimer::OneShotTimer(QObject* owner) : QObject(owner), Timer(new QTimer(this)) {
    Timer->setSingleShot(true);
    Timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(Timer, &QTimer::timeout, this, [this] {
        if (OnTimer) {
            OnTimer();
        }
    });
}

void OneShotTimer::setInterval(int milliseconds) {
    Interval = milliseconds > 0 ? milliseconds : 0;
    if (Interval == 0) {
        Timer->stop();
    } else {
        Timer->start(Interval);
    }
}
