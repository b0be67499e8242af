#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// One-shot time-out with the convention "interval 0 = stopped": setting a positive interval
// (re)starts it, setting 0 stops it. A precise timer, because the coarse one fires up to 5%
// late and the break and time-outs are protocol timings.
class OneShotTimer : public QObject {
public:
    explicit OneShotTimer(QObject* owner);

    void setInterval(int milliseconds);
    // The interval last set; the handler is expected to set 0 when it runs.
    int interval() const { return Interval; }

    std::function<void()> OnTimer;

private:
    QTimer* Timer;
    int Interval = 0;
};
