#pragma once

#include <cstdint>
#include <string>

struct FlashCheck {
    bool right = false;
    bool readable = false;  // both the dump and the embedded image could be read
    std::string detail;     // what differs, or why the dump could not be read
};

// Compares a device's flash dump (Intel HEX) below `bootStart` with what an update must leave
// there: the embedded image with its reset vector moved below the boot block.
FlashCheck checkFlashDump(const std::string& dumpPath, std::uint32_t bootStart);
