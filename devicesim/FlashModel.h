#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// The device's program flash: 128 KiB, erased to 0xFF in 64-byte pages, programmed by
// clearing bits only. Everything from the boot start upward is the protected boot block.
class FlashModel {
public:
    static constexpr std::uint32_t size = 0x20000;
    static constexpr std::uint32_t pageSize = 64;

    explicit FlashModel(std::uint32_t bootStart);

    std::uint32_t bootStart() const { return bootStart_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // Fills the boot block with a fixed pattern, so that a dump shows it and a test can
    // see it survive erase and write.
    void fillBootPattern();
    // Copies the bytes of `image` (full flash size) that lie in the application area
    // (below the boot start) or in the boot block, without the write rule.
    void loadApplication(std::span<const std::uint8_t> image);
    void loadBootBlock(std::span<const std::uint8_t> image);

    // Erases the pages that [first, end) touches, except bytes of the boot block.
    void erase(std::int64_t first, std::int64_t end);
    // Programs bytes from `address` on: each byte can only clear bits; bytes at or above the
    // boot start, or beyond the flash, are ignored.
    void write(std::uint32_t address, std::span<const std::uint8_t> data);

    static std::uint8_t bootPatternByte(std::uint32_t address);

private:
    bool writable(std::uint64_t address) const;

    std::uint32_t bootStart_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace sim
