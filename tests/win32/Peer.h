#pragma once

#include <string>

// The native side of a run under Wine: it holds the far end of the line, which this program
// cannot see. A request goes out as one line "@step <request>" on standard output; the peer
// acts or checks and answers with one line on standard input: "ok", "ok <data>" or
// "fail <why>".

// Sends a request without waiting, for steps whose far end must run while this side blocks
// (a block write that only completes while the peer drains it).
void tellPeer(const std::string& request);
// The peer's answer to the last request; "fail no answer" when standard input ends.
std::string peerAnswer();
// Both in one.
std::string askPeer(const std::string& request);

// Value of an environment variable the peer sets for the run; the fallback when unset.
std::string runSetting(const char* name, const char* fallback);

// Bytes as upper-case hex pairs, the form requests carry them in.
std::string hexOf(const unsigned char* bytes, std::size_t count);
