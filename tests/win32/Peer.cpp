/*
 * Exchanges single text lines with the peer over standard output and input; answers carry no tag,
 * so they must be read in the order of the requests.
 */
#include "Peer.h"

#include <cstdio>
#include <cstdlib>

void tellPeer(const std::string& request) {
    std::printf("@step %s\n", request.c_str());
    // Output to a pipe is buffered; unflushed, the request could stay here while peerAnswer
    // blocks.
    std::fflush(stdout);
}

std::string peerAnswer() {
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
    }
    // A blank line counts as no answer too.
    return line.empty() ? std::string("fail no answer") : line;
}

std::string askPeer(const std::string& request) {
    tellPeer(request);
    return peerAnswer();
}

std::string runSetting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
}

std::string hexOf(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0x5A becomes "5A".
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}
