/*
 * Keeps the flash as one array, blank at first, in which erase() and write() change only bytes
 * below the boot start. The fill and load functions set contents directly, without the rule that
 * programming only clears bits.
 */
#include "FlashModel.h"

#include <algorithm>

namespace sim {

FlashModel::FlashModel(std::uint32_t bootStart) : bootStart_(bootStart), bytes_(size, 0xFF) {}

std::uint8_t FlashModel::bootPatternByte(std::uint32_t address) {
    return static_cast<std::uint8_t>((address & 0xFF) ^ 0x5A);
}

bool FlashModel::writable(std::uint64_t address) const {
    return address < bootStart_ && address < size;
}

void FlashModel::fillBootPattern() {
    // The boot block ends with the 64 KiB program space of the device.
    for (std::uint32_t a = bootStart_; a < 0x10000; ++a) {
        bytes_[a] = bootPatternByte(a);
    }
}

void FlashModel::loadApplication(std::span<const std::uint8_t> image) {
    const std::size_t end = std::min<std::size_t>({image.size(), bootStart_, size});
    std::copy_n(image.begin(), end, bytes_.begin());
}

void FlashModel::loadBootBlock(std::span<const std::uint8_t> image) {
    for (std::size_t a = bootStart_; a < std::min<std::size_t>(image.size(), size); ++a) {
        bytes_[a] = image[a];
    }
}

void FlashModel::erase(std::int64_t first, std::int64_t end) {
    if (end <= first) {
        return;
    }
    // Flash erases whole pages.
    const std::int64_t page = pageSize;
    // The start rounds down and the end up: 70 to 130 clears 64 to 191. The cap at the boot start
    // follows the rounding, so a page across that border loses only its lower part.
    std::int64_t from = first >= 0 ? first / page * page : 0;
    std::int64_t to = (end + page - 1) / page * page;
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>({to, bootStart_, size});
    for (std::int64_t a = from; a < to; ++a) {
        bytes_[static_cast<std::size_t>(a)] = 0xFF;
    }
}

void FlashModel::write(std::uint32_t address, std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        // In 64 bits, an address near the top of the range cannot wrap round to the start of the
        // flash.
        const std::uint64_t a = std::uint64_t{address} + i;
        if (writable(a)) {
            bytes_[a] &= data[i];
        }
    }
}

}  // namespace sim
