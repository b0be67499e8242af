#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace sim {

enum class StartMode { App, Bootloader, Silent };

// What the device does to one erase or write command instead of answering it properly. Stall
// (write commands only) comes before its command: the device stops taking bytes as it is due.
enum class CommandFault { Silent, BadCrc, WrongCmd, Vanish, Etx5, Stall };

// The things the device answers, for faults aimed at one of them.
enum class Answer { Probe, Reset, Sync, Info, Erase, Write };

struct Options {
    std::string port;
    std::string portDir;
    StartMode mode = StartMode::App;
    std::uint32_t bootStart = 0xF800;
    std::string bootImage;
    std::string flashIn;
    std::string flashOut;
    std::string transcript;
    bool pacing = true;
    int eraseMs = 32;
    int writeMs = 112;
    int exitAfter = 0;

    bool noProbeAnswer = false;
    // Stray bytes behind a probe answer whose length byte is 2; none: the answer is good.
    std::optional<int> probeShort;
    bool noResetAnswer = false;
    int syncAfter = 1;
    std::optional<std::uint8_t> syncWrongByte;
    bool infoBadCrc = false;
    bool infoWrongCmd = false;
    bool infoLong = false;
    bool noInfoAnswer = false;
    // Keyed by the 1-based index of the command of that kind.
    std::map<int, CommandFault> eraseFaults;
    std::map<int, CommandFault> writeFaults;
    int splitMs = 0;
    int lateMs = 0;
    // Delay for one kind of answer instead of lateMs.
    std::map<Answer, int> lateFor;
    // The port disappears when this request (probe, reset, sync or info) arrives.
    std::optional<Answer> vanishAt;
    // Bytes of garbage (any values) in place of the probe's answer.
    std::optional<int> probeGarbage;
    int noise = 0;
};

struct ParsedOptions {
    Options options;
    bool help = false;
    std::string error;  // empty when the command line is good
};

// Parses the arguments after the program name; values go as "--flag value" or "--flag=value".
ParsedOptions parseOptions(std::span<const std::string> args);

std::string helpText();

// Delay in ms before an answer of that kind.
int lateness(const Options& options, Answer answer);

}  // namespace sim
