#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "FirmwareImage.h"
#include "FrameCodec.h"

namespace {

// The full load the update run does: clear the image, parse the embedded lines.
void HexLoadEmbeddedImage(benchmark::State& state) {
    std::vector<std::uint8_t> image(ProgramImageSize);
    for (auto _ : state) {
        const bool loaded = LoadProgramImage(image.data());
        if (!loaded) {
            state.SkipWithError("embedded image rejected");
            break;
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = FirmwareLineCount;
}
BENCHMARK(HexLoadEmbeddedImage)->Unit(benchmark::kMillisecond);

// The largest frame the flasher builds, a 56-block write, with its address and every data byte
// a control byte: about the most escapes a frame can need.
void EncodeWorstCaseWriteFrame(benchmark::State& state) {
    constexpr int Blocks = 56;
    constexpr int HeaderSize = 5;
    constexpr std::array<std::uint8_t, 3> Controls{STX, ETX, DLE};
    std::vector<std::uint8_t> payload(HeaderSize + Blocks * 64);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = Controls[i % Controls.size()];
    }
    payload[3] = 0x00;
    payload[4] = Blocks;
    std::vector<std::uint8_t> tx(TxBufferSize);
    FrameCodec codec;
    int length = 0;
    for (auto _ : state) {
        length = codec.buildFrame(tx.data(), TxBufferSize, 0x04, payload.data(),
                                  static_cast<int>(payload.size()));
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    if (length == 0) {
        state.SkipWithError("frame did not fit the transmit buffer");
    }
    state.counters["frame_bytes"] = length;
}
BENCHMARK(EncodeWorstCaseWriteFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
