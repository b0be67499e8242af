#pragma once

#include <QObject>

// While it lives, the application takes no input: mouse, key, wheel, shortcut, tablet and touch
// events are swallowed on their way to any object, so none of them acts later either. Everything
// else (painting, window-system notices, timers) goes on. The busy cursor over the application's
// windows says so.
class InputBlocker : public QObject {
    Q_OBJECT

public:
    InputBlocker();
    ~InputBlocker() override;
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
