/*
 * Works out what the flash below the boot block must hold after an update and compares a dump with
 * it byte by byte. checkFlashDump() takes the image from the embedded firmware or a HEX file, has
 * expectedFlash() move the reset vector, and only then reads the dump. HEX input of either kind
 * goes through readDump(), and an empty vector from expectedFlash() means there is nothing to
 * compare with.
 */
#include "FlashCheck.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "FirmwareImage.h"

namespace {

// The caller must size `image` to the whole program image beforehand, since HexReader receives
// only a bare pointer. On failure `error` holds the reason.
bool readDump(const std::string& path, std::vector<std::uint8_t>& image, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "no dump at " + path;
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    // Collected only once `lines` is complete: a growing vector moves its strings and would leave
    // earlier c_str() pointers dangling.
    std::vector<const char*> pointers;
    for (const auto& line : lines) {
        pointers.push_back(line.c_str());
    }
    HexReader reader(image.data());
    reader.ClearProgramImage();
    if (!reader.ParseHexLines(pointers.data(), static_cast<int>(pointers.size()))) {
        error = "dump is not readable Intel HEX";
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> expectedFlash(std::vector<std::uint8_t> image, std::uint32_t bootStart) {
    // No room for the reset vector below the boot block, or a boot block beyond the image.
    if (bootStart < 4 || bootStart > image.size()) {
        return {};
    }
    // The original vector must be saved before the jump overwrites it. With bootStart 0x7000,
    // bytes 0 to 3 go to 0x6FFC to 0x6FFF.
    for (std::uint32_t i = 0; i < 4; ++i) {
        image[bootStart - 4 + i] = image[i];
    }
    // The jump holds a word address, hence the halving: 0x7000 gives 0x7002 / 2 = 0x3801, stored
    // as 01 EF 38 F0.
    const std::uint32_t word = (bootStart + 2) / 2;
    image[0] = static_cast<std::uint8_t>(word & 0xFF);
    image[1] = 0xEF;
    image[2] = static_cast<std::uint8_t>((word >> 8) & 0xFF);
    image[3] = static_cast<std::uint8_t>(0xF0 | ((word >> 16) & 0xFF));
    image.resize(bootStart);
    return image;
}

std::vector<std::uint8_t> expectedFlash(std::uint32_t bootStart) {
    std::vector<std::uint8_t> image(ProgramImageSize);
    if (!LoadProgramImage(image.data())) {
        return {};
    }
    return expectedFlash(std::move(image), bootStart);
}

std::vector<std::uint8_t> belowBootBlock(std::vector<std::uint8_t> flash, std::uint32_t bootStart) {
    flash.resize(bootStart);
    return flash;
}

FlashCheck checkFlashDump(const std::string& dumpPath, std::uint32_t bootStart,
                          const std::string& imagePath) {
    FlashCheck check;
    if (bootStart < 4 || bootStart > ProgramImageSize) {
        check.detail = "boot start out of range";
        return check;
    }
    std::vector<std::uint8_t> expected;
    if (imagePath.empty()) {
        expected = expectedFlash(bootStart);
    } else {
        std::vector<std::uint8_t> image(ProgramImageSize);
        if (!readDump(imagePath, image, check.detail)) {
            return check;
        }
        expected = expectedFlash(std::move(image), bootStart);
    }
    // The boot start was checked above, so an empty result here can only come from the embedded
    // image failing to load.
    if (expected.empty()) {
        check.detail = "embedded image does not load";
        return check;
    }

    std::vector<std::uint8_t> flash(ProgramImageSize);
    if (!readDump(dumpPath, flash, check.detail)) {
        return check;
    }
    check.readable = true;
    // Starts above every compared address, so the first mismatch always replaces it.
    std::uint32_t first = bootStart;
    std::uint32_t differing = 0;
    for (std::uint32_t address = 0; address < bootStart; ++address) {
        if (flash[address] != expected[address]) {
            first = std::min(first, address);
            ++differing;
        }
    }
    if (differing != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "%u bytes differ, first at 0x%05X", differing, first);
        check.detail = text;
        return check;
    }
    check.right = true;
    check.detail = "right";
    return check;
}
