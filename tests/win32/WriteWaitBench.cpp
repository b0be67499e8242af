// How long a block write waits while the receive thread sits in its one-byte read, on the
// port as the serial component opens it. Windows serialises the I/O of a handle opened without
// overlapped mode, where a write would wait up to one read time-out (100 ms); this measures
// what the system it runs on does with the handle the component has. The far end must accept
// bytes and send none.
//   win32_write_wait COMn

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "PortSetup.h"
#include "SerialDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median = 0;
    double worst = 0;
};

// Writes `size` bytes `rounds` times at spread-out moments of the reader's 100 ms read.
Figures measure(SerialDevice& port, std::size_t size, int rounds) {
    std::vector<std::uint8_t> block(size, 0x55);
    std::vector<double> waits;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + (i * 37) % 100));
        const auto start = Clock::now();
        if (!port.write(block.data(), block.size())) {
            std::fprintf(stderr, "write failed\n");
            return {};
        }
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(waits.begin(), waits.end());
    return {waits[waits.size() / 2], waits.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: win32_write_wait COMn\n");
        return 2;
    }
    SerialDevice port;
    const std::string failed = openLikeComponent(
        port, argv[1], {57600, 8, SerialDevice::Parity::None, SerialDevice::StopBits::One});
    if (!failed.empty()) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], failed.c_str());
        return 1;
    }
    constexpr int rounds = 30;
    // A command frame and a full write frame.
    const std::size_t sizes[] = {5, 3589};

    Figures alone[2];
    for (int k = 0; k < 2; ++k) {
        alone[k] = measure(port, sizes[k], rounds);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        std::uint8_t byte = 0;
        while (!stop) {
            port.readByte(byte);
            ++reads;
        }
    });
    // Let the reader settle into its first read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Figures beside[2];
    for (int k = 0; k < 2; ++k) {
        beside[k] = measure(port, sizes[k], rounds);
    }
    stop = true;
    port.cancelReads();
    reader.join();
    port.close();

    std::printf("block write wait, median / worst of %d writes (ms)\n", rounds);
    for (int k = 0; k < 2; ++k) {
        std::printf("%5zu bytes: no reader %.2f / %.2f, reader in its read %.2f / %.2f\n", sizes[k],
                    alone[k].median, alone[k].worst, beside[k].median, beside[k].worst);
    }
    std::printf("reads done meanwhile: %ld\n", reads.load());
    return 0;
}
