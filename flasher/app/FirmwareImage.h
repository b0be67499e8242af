#pragma once

#include <cstdint>
#include <string_view>

// The firmware the flasher carries, as Intel HEX lines (generated at build time from the
// kit's HEX file).
extern const char* const FirmwareLines[];
extern const int FirmwareLineCount;

inline constexpr std::uint32_t ProgramImageSize = 0x20000;

// Intel HEX reader for the subset the device firmware uses: data, end of file and extended
// linear address records, upper-case digits only. Fills a program-memory image by byte address.
class HexReader {
public:
    enum class Region { ProgramMemory, Configuration, DataEeprom };

    explicit HexReader(std::uint8_t* programImage) : ProgramImage(programImage) {}

    void ClearProgramImage();
    // Parses the lines in order; false at the first rejected line. Does not clear the image.
    bool ParseHexLines(const char* const* lines, int count);
    bool ParseHexRecord(std::string_view line);

    std::uint32_t LoadAddress = 0;
    Region region = Region::ProgramMemory;
    // Why the last rejected record was refused, for messages; meaningful only after a
    // rejection.
    const char* RejectReason = "";

private:
    bool reject(const char* reason) {
        RejectReason = reason;
        return false;
    }

    std::uint8_t* ProgramImage;
};

// Base-16 value of `text`, or -1 when it is empty, holds anything but 0-9 and A-F, or does not
// fit an int.
int HexToInt(std::string_view text);

// The load of the update run: clear the image, then parse the embedded lines.
bool LoadProgramImage(std::uint8_t* programImage, const char* const* lines = FirmwareLines,
                      int count = FirmwareLineCount);
