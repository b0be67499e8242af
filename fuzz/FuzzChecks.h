#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// What every parser must survive: any bytes at all. Each check feeds its input to the code under
// test and aborts, naming the broken promise, when that code breaks one; the sanitizers catch
// the rest. The fuzzers run them, and the corpus test runs every stored input through them again.
namespace fuzz {

// Intel HEX lines (the input split at line ends) into a program image.
void hexReader(const std::uint8_t* data, std::size_t size);
// A receive buffer as the line left it: frame search, unescaping, CRC and answer checks; and
// frames built from the input, which must decode to what went in.
void frameDecoder(const std::uint8_t* data, std::size_t size);
// A device-command answer read in its two steps, in buffers of any size.
void deviceAnswer(const std::uint8_t* data, std::size_t size);
// The wizard's page script: any bytes as the file, any section and key asked for.
void pageScript(const std::uint8_t* data, std::size_t size);
// A page script's colour text, as digits or as a name.
void htmlColor(const std::uint8_t* data, std::size_t size);
// A Windows command line split into arguments.
void commandLine(const std::uint8_t* data, std::size_t size);
// The arguments of the elevated-task mode joined into one text without the switch.
void elevatedArguments(const std::uint8_t* data, std::size_t size);

// Aborts, naming `promise`, when it does not hold.
void require(bool holds, const char* promise);

struct Target {
    const char* name;  // also the folder of its corpus
    void (*check)(const std::uint8_t* data, std::size_t size);
};

inline constexpr Target Targets[] = {
    {"hex_reader", hexReader},
    {"frame_decoder", frameDecoder},
    {"device_answer", deviceAnswer},
    {"page_script", pageScript},
    {"html_color", htmlColor},
    {"command_line", commandLine},
    {"elevated_arguments", elevatedArguments},
};

}  // namespace fuzz
