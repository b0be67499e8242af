#pragma once

#include <QObject>

// While it lives, the application takes no input: mouse, key, wheel, shortcut, tablet and touch
// events are swallowed on their way to any object, so none of them acts later either. Everything
// else (painting, window-system notices, timers) goes on. Core only, so that the serial component
// can discard input during its waits without depending on widgets.
class InputDiscard : public QObject {
    Q_OBJECT

public:
    InputDiscard();
    ~InputDiscard() override;
    InputDiscard(const InputDiscard&) = delete;
    InputDiscard& operator=(const InputDiscard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
