#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A bare serial client for tests: opens a COM name through the port directory's link, raw
// mode at a chosen rate, writes bytes and reads with a deadline. Closes on destruction.
class PtyClient {
public:
    PtyClient() = default;
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    // Opens `path` (the COMn link or the device) raw, 8N1, at `baud`.
    bool open(const std::string& path, int baud);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Changes the rate of the open terminal.
    bool setBaud(int baud);

    bool write(std::span<const std::uint8_t> bytes);
    bool write(std::initializer_list<std::uint8_t> bytes) {
        return write(std::span(bytes.begin(), bytes.size()));
    }
    // Reads until `count` bytes have arrived or `timeoutMs` has passed; returns what came.
    std::vector<std::uint8_t> read(std::size_t count, int timeoutMs);
    // Reads everything that arrives until the line has been quiet for `quietMs`.
    std::vector<std::uint8_t> readUntilQuiet(int quietMs, int timeoutMs = 5000);
    // True when reading failed with an error or a hang-up since the last open.
    bool lineLost() const { return lost_; }

private:
    int fd_ = -1;
    bool lost_ = false;
};
