#pragma once

#include <QList>

// Bytes that crossed the line at one rate.
struct WireSpan {
    qint64 bytes = 0;
    long rate = 0;  // baud
    // The sync and information exchange, which crosses inside the information answer's wait.
    bool information = false;
};

// The least time an update over this exchange can take, without the device's own erase and
// write times (which a real device does not report): every byte at the rate in force, 10 bits
// each, and the waits the protocol fixes: the break, the information answer's wait, the settle
// read after each of `openings` openings of the port and the flush read before the probe.
double lineRateLimitSeconds(const QList<WireSpan>& spans, int openings);
