#pragma once

#include <cstdint>

#include "FrameCodec.h"

// The bootloader steps that are arithmetic on caller-owned buffers: the check of the start
// address, the reading of the information answer, the erase's walk down the application area,
// the reset vector's move and the image's end. The bootloader object and the Qt-free update
// driver of the Win32 tests share them; the simulated device and the flash checker keep their
// own copies on purpose, as the independent check. Plain C++.

// A start address this flasher erases below and writes to: 64 .. 0x10000, page aligned. Lower
// ones leave no room for the moved reset vector; higher ones or unaligned ones would make the
// last write command read past the program image.
bool bootStartValid(std::uint32_t bootStart);

// The interpreted fields of the information answer (the host's BootloaderDetails adds their
// text form).
struct InformationAnswer {
    std::uint16_t blockSize = 0;
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::uint32_t start = 0;
    std::uint16_t crc = 0;
};

enum class InformationRead { Good, NoFrame, BadCrc, OtherFrame };

// Locates the frame in rx[0 .. size-1] (unescaped in place) and reads the information answer's
// fields from it. However many bytes came, the frame is located and its CRC checked, so that
// unverified bytes never choose what is erased; a good frame of another length (an old erase
// answer, say) holds no information.
InformationRead readInformation(FrameCodec& codec, std::uint8_t* rx, int size,
                                InformationAnswer& answer);

// The erase of [0, bootStart): commands of 16 pages from the top of the application area down,
// each naming the highest byte address of its range. A start address that is not a multiple of
// 1024 leaves fewer than 16 pages at the bottom, which get one last, shorter command.
class EraseWalk {
public:
    EraseWalk() = default;
    // `bootStart` passed bootStartValid.
    explicit EraseWalk(std::uint32_t bootStart);

    bool finished() const { return PagesLeft == 0; }
    // The next command's address and page count.
    std::uint32_t address() const { return static_cast<std::uint32_t>(EraseAddress); }
    std::uint8_t pages() const;
    // The next command was acknowledged.
    void advance();

    // Bytes erased so far, and the bytes the erase covers.
    std::int64_t done() const { return total() - std::int64_t{PagesLeft} * BlockSize; }
    std::int64_t total() const { return Total; }

private:
    std::uint16_t PagesLeft = 0;
    std::int32_t EraseAddress = 0;
    std::int64_t Total = 0;
};

// Copies the image's first four bytes (the application's reset jump) to the four below
// `bootStart` and puts a jump to byte address bootStart + 2, into the bootloader, in their place.
void remapResetVector(std::uint8_t* image, std::uint32_t bootStart);
// The index of the last byte below `bootStart` that is not blank (0xFF), plus one.
std::uint32_t findImageEnd(const std::uint8_t* image, std::uint32_t bootStart);
// The bytes the write commands carry for data that ends at `end`: every command carries a whole
// 3584 bytes, the last one too.
std::int64_t writeCoverage(std::uint32_t end);
