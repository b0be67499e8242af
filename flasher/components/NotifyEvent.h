#pragma once

#include <functional>

class QObject;

// Notification event of the component library: receives the component that raised it.
using TNotifyEvent = std::function<void(QObject* Sender)>;
