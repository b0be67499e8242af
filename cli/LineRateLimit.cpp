/*
 * Adds up wire time and fixed waits in milliseconds; 960 bytes at 9600 baud count as 1000.
 */
#include "LineRateLimit.h"

#include <algorithm>

#include "FrameCodec.h"

namespace {
constexpr double BitsPerByte = 10;
}

double lineRateLimitSeconds(const QList<WireSpan>& spans, int openings) {
    double wireMs = 0;
    double informationMs = 0;
    for (const WireSpan& span : spans) {
        const double ms = span.rate > 0 ? double(span.bytes) * BitsPerByte * 1000 / span.rate : 0;
        (span.information ? informationMs : wireMs) += ms;
    }
    // The information exchange overlaps its wait, so only the longer of the two counts.
    const double waitMs =
        BreakMs + std::max(double(InfoMs), informationMs) + double(openings) * SettleMs + SettleMs;
    return (wireMs + waitMs) / 1000;
}
