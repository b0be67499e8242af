#pragma once

#include "InputDiscard.h"

// While it lives, the application takes no input (InputDiscard) and the busy cursor over its
// windows says so.
class InputBlocker {
public:
    InputBlocker();
    ~InputBlocker();
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

private:
    InputDiscard Discard;
};
