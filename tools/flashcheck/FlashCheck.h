#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FlashCheck {
    bool right = false;
    bool readable = false;  // both the dump and the embedded image could be read
    std::string detail;     // what differs, or why the dump could not be read
};

// What an update of `image` (a whole program image) leaves in the flash below `bootStart`: the
// image with its first four bytes moved below the boot block and replaced by a jump to it (GOTO
// bootStart + 2), cut at the boot block. Written apart from the flasher's own remapping, so that
// it checks that code instead of repeating it. Empty when `bootStart` leaves no room for the
// reset vector or lies beyond the image.
std::vector<std::uint8_t> expectedFlash(std::vector<std::uint8_t> image, std::uint32_t bootStart);

// The same for the embedded image; empty when it does not load.
std::vector<std::uint8_t> expectedFlash(std::uint32_t bootStart);

// The part of a device's flash that an update writes and expectedFlash() describes.
std::vector<std::uint8_t> belowBootBlock(std::vector<std::uint8_t> flash, std::uint32_t bootStart);

// Compares a device's flash dump (Intel HEX) below `bootStart` with what an update must leave
// there: the embedded image, or the Intel HEX file at `imagePath` when one is named, with its
// reset vector moved below the boot block.
FlashCheck checkFlashDump(const std::string& dumpPath, std::uint32_t bootStart,
                          const std::string& imagePath = {});
