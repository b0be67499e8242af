/*
 * Brings a port to the component's working state, and reads from it against a deadline.
 */
#include "PortSetup.h"

std::string openLikeComponent(SerialDevice& port, const std::string& name,
                              const SerialDevice::LineSettings& line) {
    if (!openByName(port, name)) {
        return "open " + name;
    }
    // From here on a failing step closes the port, so the caller can open it again.
    if (port.configure(line) != SerialDevice::ConfigureResult::Done) {
        port.close();
        return "line settings";
    }
    if (!port.setQueueSizes(32768, 9216)) {
        port.close();
        return "queue sizes";
    }
    if (!port.saveTimeouts() || !port.setTimeouts({15, 0, 100, 0, 0})) {
        port.close();
        return "time-outs";
    }
    port.watchTransmitEmpty();
    return {};
}

bool readByteWithin(SerialDevice& port, std::uint8_t& byte, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    // The deadline is checked only after a read, so even a zero wait reads once, and the last read
    // may overrun it.
    do {
        const int got = port.readByte(byte);
        if (got == 1) {
            return true;
        }
        // A failed read ends the wait at once.
        if (got < 0) {
            return false;
        }
    } while (std::chrono::steady_clock::now() < end);
    return false;
}
