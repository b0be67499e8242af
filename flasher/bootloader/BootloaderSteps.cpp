/*
 * Checks the start address, reads the information answer, counts the erase down and prepares the
 * image for writing. The erase walk and the reset vector's move rely on a start address that
 * passed the check. An image end looked for after that move takes in the moved bytes; one looked
 * for before it does not.
 */
#include "BootloaderSteps.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint16_t le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

bool bootStartValid(std::uint32_t bootStart) {
    return bootStart >= BlockSize && bootStart <= HighestBootStart && bootStart % BlockSize == 0;
}

// The order matters: finding the frame sets FrameStart and FrameEnd, which the later checks use.
// `answer` is filled only when the result is Good.
InformationRead readInformation(FrameCodec& codec, std::uint8_t* rx, int size,
                                InformationAnswer& answer) {
    if (!codec.findFrame(rx, size)) {
        return InformationRead::NoFrame;
    }
    if (!codec.checkFrameCrc(rx)) {
        return InformationRead::BadCrc;
    }
    if (codec.FrameEnd - codec.FrameStart != InfoEtxOffset) {
        return InformationRead::OtherFrame;
    }
    const std::uint8_t* frame = rx + codec.FrameStart;
    answer.blockSize = le16(frame + InfoSizeOffset);
    answer.versionMajor = frame[InfoVersionOffset];
    answer.versionMinor = frame[InfoVersionOffset + 1];
    answer.start = le32(frame + InfoStartOffset);
    answer.crc = le16(frame + InfoCrcOffset);
    return InformationRead::Good;
}

// For a start of 0x1F00 there are 124 pages: seven commands of 16 from address 0x1EFF down, then
// one of 12 at 0x02FF. The last advance() leaves the address at -1, which is why it is signed.
EraseWalk::EraseWalk(std::uint32_t bootStart)
    : PagesLeft(static_cast<std::uint16_t>(bootStart / BlockSize)),
      EraseAddress(static_cast<std::int32_t>(bootStart) - 1),
      Total(std::int64_t{PagesLeft} * BlockSize) {}

std::uint8_t EraseWalk::pages() const {
    return static_cast<std::uint8_t>(std::min<int>(PagesLeft, EraseCommandPages));
}

void EraseWalk::advance() {
    const int erased = pages();
    PagesLeft = static_cast<std::uint16_t>(PagesLeft - erased);
    EraseAddress -= erased * BlockSize;
}

void remapResetVector(std::uint8_t* image, std::uint32_t bootStart) {
    // The copy comes first, because the lines below overwrite the original four bytes.
    std::memcpy(image + bootStart - 4, image, 4);
    // The jump holds a word address: for 0x1F00 it is 0x1F02 / 2 = 0x0F81, stored as 81 EF 0F F0.
    const std::uint32_t word = (bootStart + 2) / 2;
    image[0] = static_cast<std::uint8_t>(word);
    image[1] = 0xEF;
    image[2] = static_cast<std::uint8_t>(word >> 8);
    image[3] = static_cast<std::uint8_t>((word >> 16) | 0xF0);
}

std::uint32_t findImageEnd(const std::uint8_t* image, std::uint32_t bootStart) {
    for (std::uint32_t end = bootStart; end > 0; --end) {
        if (image[end - 1] != 0xFF) {
            return end;
        }
    }
    // Blank all the way down: there is no data.
    return 0;
}

std::int64_t writeCoverage(std::uint32_t end) {
    // Rounds up to whole commands: 1 gives 3584, 3584 stays, 3585 gives 7168, and 0 stays 0.
    return (std::int64_t{end} + WriteCommandBytes - 1) / WriteCommandBytes * WriteCommandBytes;
}
