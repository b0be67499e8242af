// Compares a flash dump (Intel HEX) with the firmware the flasher carries, as the device must hold
// it after an update: everything below the boot block, with the reset vector moved below the
// block and replaced by a jump into the bootloader.
//   flashcheck DUMP.hex BOOT_START
// Exit code 0 when they are equal, 1 when they differ, 2 when an input cannot be read.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FirmwareImage.h"

namespace {

bool loadHexFile(const char* path, std::vector<std::uint8_t>& image) {
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    std::vector<const char*> text;
    for (const auto& line : lines) {
        text.push_back(line.c_str());
    }
    HexReader reader(image.data());
    reader.ClearProgramImage();
    return reader.ParseHexLines(text.data(), int(text.size()));
}

// The device's view of the image: a two-word GOTO to bootStart + 2 at address 0, the
// application's own first four bytes in the last four bytes below the boot block.
void moveResetVector(std::vector<std::uint8_t>& image, std::uint32_t bootStart) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        image[bootStart - 4 + i] = image[i];
    }
    const std::uint32_t word = (bootStart + 2) / 2;
    image[0] = std::uint8_t(word);
    image[1] = 0xEF;
    image[2] = std::uint8_t(word >> 8);
    image[3] = std::uint8_t((word >> 16) | 0xF0);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: flashcheck DUMP.hex BOOT_START\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long bootStart = std::strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0' || bootStart < 4 || bootStart > 0x10000) {
        std::fprintf(stderr, "flashcheck: boot start out of range\n");
        return 2;
    }
    std::vector<std::uint8_t> expected(ProgramImageSize);
    if (!LoadProgramImage(expected.data())) {
        std::fprintf(stderr, "flashcheck: the embedded firmware does not load\n");
        return 2;
    }
    moveResetVector(expected, std::uint32_t(bootStart));
    std::vector<std::uint8_t> dump(ProgramImageSize);
    if (!loadHexFile(argv[1], dump)) {
        std::fprintf(stderr, "flashcheck: cannot read %s\n", argv[1]);
        return 2;
    }
    unsigned differing = 0;
    unsigned long first = 0;
    for (unsigned long address = 0; address < bootStart; ++address) {
        if (dump[address] != expected[address]) {
            first = differing == 0 ? address : first;
            ++differing;
        }
    }
    if (differing == 0) {
        std::printf("flash equals the embedded image below 0x%04lX (reset vector remapped)\n",
                    bootStart);
        return 0;
    }
    std::printf(
        "flash differs from the embedded image in %u bytes below 0x%04lX, first at 0x%04lX\n",
        differing, bootStart, first);
    return 1;
}
