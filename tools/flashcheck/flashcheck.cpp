// Compares a flash dump (Intel HEX) with the firmware the flasher carries, as the device must hold
// it after an update: everything below the boot block, with the reset vector moved below the
// block and replaced by a jump into the bootloader.
//   flashcheck DUMP.hex BOOT_START [IMAGE.hex]
// IMAGE.hex: an update from that file instead of the embedded firmware (tindra-cli flash --hex).
// Exit code 0 when they are equal, 1 when they differ, 2 when an input cannot be read.

#include <cstdio>
#include <cstdlib>

#include "FlashCheck.h"

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: flashcheck DUMP.hex BOOT_START [IMAGE.hex]\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long bootStart = std::strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0' || bootStart < 4 || bootStart > 0x10000) {
        std::fprintf(stderr, "flashcheck: boot start out of range\n");
        return 2;
    }
    const char* image = argc == 4 ? argv[3] : "";
    const FlashCheck check = checkFlashDump(argv[1], static_cast<std::uint32_t>(bootStart), image);
    const char* expected = argc == 4 ? image : "the embedded image";
    if (check.right) {
        std::printf("flash equals %s below 0x%04lX (reset vector remapped)\n", expected, bootStart);
        return 0;
    }
    if (!check.readable) {
        std::fprintf(stderr, "flashcheck: %s\n", check.detail.c_str());
        return 2;
    }
    std::printf("flash differs from %s below 0x%04lX: %s\n", expected, bootStart,
                check.detail.c_str());
    return 1;
}
