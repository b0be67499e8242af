/*
 * Turns the command line into an Options record, one flag at a time, and supplies the help text
 * and the per-answer delay lookup. A parser object lives for one call: its loop splits off a flag
 * and an optional inline value, and helpers fetch, convert and store the value. They share a read
 * position, the pending inline value and one error string. The first error ends the loop, and
 * helpers report failure through that string, not through their return value, so a caller must
 * look at it before judging what it got.
 */
#include "Options.h"

#include <charconv>
#include <limits>
#include <utility>

#include "PortNames.h"

namespace sim {
namespace {

// More noise than a receive buffer holds tells a test nothing more.
constexpr std::uint64_t maxNoise = 4096;

// Decimal, or hexadecimal with a 0x prefix.
std::optional<std::uint64_t> parseNumber(const std::string& text, std::uint64_t max) {
    // The digits are a view into the caller's string, so dropping the prefix copies nothing.
    // "0x1F" becomes "1F" in base 16 and gives 31.
    std::string_view digits = text;
    int base = 10;
    // Needs at least one character after the prefix. A bare "0x" therefore stays decimal, parsing
    // stops at the "x", and the end check below rejects it.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars stops quietly at the first character it cannot use, so the end pointer must be
    // compared too: "12ms" would otherwise pass as 12. A sign or leading space fails with an error
    // code, as does a value beyond 64 bits. The limit itself is still accepted.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        value > max) {
        return std::nullopt;
    }
    return value;
}

// Exact, case-sensitive match. The write flag widens the set of accepted modes; anything else
// gives no value, which fault() turns into its error message.
std::optional<CommandFault> parseFaultMode(std::string_view mode, bool write) {
    if (mode == "silent") {
        return CommandFault::Silent;
    }
    if (mode == "badcrc") {
        return CommandFault::BadCrc;
    }
    if (mode == "wrongcmd") {
        return CommandFault::WrongCmd;
    }
    if (mode == "vanish") {
        return CommandFault::Vanish;
    }
    // These two modes exist for write commands only, so "--erase-fault 1:etx5" falls through to
    // the end and is refused.
    if (write && mode == "etx5") {
        return CommandFault::Etx5;
    }
    if (write && mode == "stall") {
        return CommandFault::Stall;
    }
    return std::nullopt;
}

// Shared by --late, which accepts all six kinds, and --vanish-at, which filters out erase and
// write itself. An empty or unknown name gives no value.
std::optional<Answer> parseAnswer(std::string_view name) {
    static constexpr std::pair<std::string_view, Answer> names[] = {
        {"probe", Answer::Probe}, {"reset", Answer::Reset}, {"sync", Answer::Sync},
        {"info", Answer::Info},   {"erase", Answer::Erase}, {"write", Answer::Write}};
    for (const auto& [text, answer] : names) {
        if (name == text) {
            return answer;
        }
    }
    return std::nullopt;
}

// Good for one run() only, since the position and the error are never reset. The arguments are
// borrowed: the caller's strings must outlive the run, while the returned options hold their own
// copies.
class Parser {
public:
    explicit Parser(std::span<const std::string> args) : args_(args) {}

    // Flags may come in any order. A repeated single-value flag overwrites the earlier one, while
    // --late KIND:MS and the two fault flags add entries to their maps.
    ParsedOptions run() {
        ParsedOptions out;
        Options& o = out.options;
        // Stopping at the first error keeps that message; nothing after the offending argument is
        // looked at.
        while (pos_ < args_.size() && error_.empty()) {
            std::string flag = args_[pos_++];
            // Cleared for each flag, so that the leftover check at the end of the loop body
            // concerns this flag alone.
            inlineValue_.reset();
            // Splits at the first "=" only: "--port-dir=/a=b" gives the flag "--port-dir" and the
            // value "/a=b". Arguments without the leading "--" are left whole, so "-h=1" is an
            // unknown argument.
            if (const auto eq = flag.find('=');
                flag.rfind("--", 0) == 0 && eq != std::string::npos) {
                inlineValue_ = flag.substr(eq + 1);
                flag.resize(eq);
            }
            if (flag == "--help" || flag == "-h") {
                out.help = true;
            } else if (flag == "--port") {
                o.port = value(flag);
                // A missing value has already set an error and returned an empty string; testing
                // the error first keeps "missing value" from being replaced by the less helpful
                // range message.
                if (error_.empty() && portnames::comNumber(o.port) == 0) {
                    error_ = "--port: expected COM1..COM256, got \"" + o.port + "\"";
                }
            } else if (flag == "--port-dir") {
                o.portDir = value(flag);
            } else if (flag == "--mode") {
                const std::string mode = value(flag);
                if (mode == "app") {
                    o.mode = StartMode::App;
                } else if (mode == "bootloader") {
                    o.mode = StartMode::Bootloader;
                } else if (mode == "silent") {
                    o.mode = StartMode::Silent;
                } else if (error_.empty()) {
                    // Reached for an unknown mode, and also with an empty string after a missing
                    // value, in which case the earlier message must stay.
                    error_ = "--mode: expected app, bootloader or silent";
                }
            } else if (flag == "--boot-start") {
                // The limit is the largest 32-bit value, so the cast cannot cut anything off.
                o.bootStart = static_cast<std::uint32_t>(number(flag, 0xFFFFFFFF));
            } else if (flag == "--boot-image") {
                o.bootImage = value(flag);
            } else if (flag == "--flash-in") {
                o.flashIn = value(flag);
            } else if (flag == "--flash-out") {
                o.flashOut = value(flag);
            } else if (flag == "--transcript") {
                o.transcript = value(flag);
            } else if (flag == "--no-pacing") {
                o.pacing = false;
            } else if (flag == "--erase-ms") {
                o.eraseMs = count(flag);
            } else if (flag == "--write-ms") {
                o.writeMs = count(flag);
            } else if (flag == "--exit-after") {
                o.exitAfter = count(flag);
            } else if (flag == "--no-probe-answer") {
                o.noProbeAnswer = true;
            } else if (flag == "--probe-short") {
                // Assigning makes the optional engaged even for 0: "--probe-short 0" asks for the
                // short answer with no stray bytes, whereas leaving the flag out keeps the proper
                // answer.
                o.probeShort = static_cast<int>(number(flag, maxNoise));
            } else if (flag == "--no-reset-answer") {
                o.noResetAnswer = true;
            } else if (flag == "--sync-after") {
                o.syncAfter = count(flag);
                // count() lets 0 through, but the number names the sync byte that is echoed first,
                // counted from 1.
                if (error_.empty() && o.syncAfter < 1) {
                    error_ = "--sync-after: expected 1 or more";
                }
            } else if (flag == "--sync-wrong-byte") {
                o.syncWrongByte = static_cast<std::uint8_t>(number(flag, 0xFF));
            } else if (flag == "--info-bad-crc") {
                o.infoBadCrc = true;
            } else if (flag == "--info-wrong-cmd") {
                o.infoWrongCmd = true;
            } else if (flag == "--info-long") {
                o.infoLong = true;
            } else if (flag == "--no-info-answer") {
                o.noInfoAnswer = true;
            } else if (flag == "--erase-fault") {
                // The last argument says whether the write-only modes are allowed.
                fault(flag, o.eraseFaults, false);
            } else if (flag == "--write-fault") {
                fault(flag, o.writeFaults, true);
            } else if (flag == "--split") {
                o.splitMs = count(flag);
            } else if (flag == "--late") {
                late(flag, o);
            } else if (flag == "--vanish-at") {
                const std::string name = value(flag);
                const auto answer = parseAnswer(name);
                // Erase and write are valid answer names but not valid here; for those, the fault
                // flags take a "vanish" mode together with a command index.
                if (error_.empty() &&
                    (!answer || *answer == Answer::Erase || *answer == Answer::Write)) {
                    error_ = "--vanish-at: expected probe, reset, sync or info";
                }
                o.vanishAt = answer;
            } else if (flag == "--probe-garbage") {
                o.probeGarbage = static_cast<int>(number(flag, maxNoise));
            } else if (flag == "--noise") {
                o.noise = static_cast<int>(number(flag, maxNoise));
            } else {
                error_ = "unknown argument \"" + flag + "\"";
            }
            // value() empties the inline value when it takes it, so one still present here belongs
            // to a switch: "--no-pacing=1" is refused instead of being silently read as
            // "--no-pacing". With an unknown flag the earlier message stands.
            if (error_.empty() && inlineValue_) {
                error_ = flag + ": takes no value";
            }
        }
        // Checked only after the loop because --port may come last. Asking for help lifts the
        // requirement, though a bad argument next to --help still sets an error.
        if (error_.empty() && !out.help && o.port.empty()) {
            error_ = "--port is required";
        }
        // The options are returned even after an error, filled only as far as parsing got, so the
        // caller has to test the error before using them.
        out.error = error_;
        return out;
    }

private:
    // Prefers the inline value and otherwise consumes the next argument, whatever it looks like:
    // in "--flash-in --no-pacing" the second word becomes the file name. Call it once per flag,
    // since each call without an inline value moves the position on.
    std::string value(const std::string& flag) {
        if (inlineValue_) {
            // Taking the value out, not just reading it, is what tells run() that the flag
            // accepted it. "--port-dir=" counts as a value given, namely an empty one.
            return *std::exchange(inlineValue_, std::nullopt);
        }
        if (pos_ >= args_.size()) {
            if (error_.empty()) {
                error_ = flag + ": missing value";
            }
            return {};
        }
        return args_[pos_++];
    }

    // Returns 0 on failure, which is also a legal result; only the error string tells the two
    // apart.
    std::uint64_t number(const std::string& flag, std::uint64_t max) {
        const std::string text = value(flag);
        if (!error_.empty()) {
            return 0;
        }
        const auto n = parseNumber(text, max);
        if (!n) {
            error_ = flag + ": bad number \"" + text + "\"";
            return 0;
        }
        return *n;
    }

    // The bound is the largest int, so the narrowing cast keeps the value and the result is never
    // negative.
    int count(const std::string& flag) {
        return static_cast<int>(number(flag, std::numeric_limits<int>::max()));
    }

    // MS for every answer, or KIND:MS for one kind of answer.
    void late(const std::string& flag, Options& o) {
        const std::string text = value(flag);
        if (!error_.empty()) {
            return;
        }
        // The colon picks the form: "50" sets the general delay, "info:50" only that of the
        // information answer.
        const auto colon = text.find(':');
        if (colon == std::string::npos) {
            const auto ms = parseNumber(text, std::numeric_limits<int>::max());
            if (!ms) {
                error_ = flag + ": bad number \"" + text + "\"";
                return;
            }
            o.lateMs = static_cast<int>(*ms);
            return;
        }
        // The name is a view into the local text, which outlives the call. An empty name, as in
        // ":50", matches no kind and ends in the error below.
        const auto answer = parseAnswer(std::string_view(text).substr(0, colon));
        const auto ms = parseNumber(text.substr(colon + 1), std::numeric_limits<int>::max());
        if (!answer || !ms) {
            error_ = flag + ": expected MS or KIND:MS, got \"" + text + "\"";
            return;
        }
        // A second entry for the same kind replaces the first.
        o.lateFor[*answer] = static_cast<int>(*ms);
    }

    // Reads K:MODE into the map for one command kind. "3:badcrc" splits into index 3 and mode
    // BadCrc, stored under key 3. The map is changed only when both halves are good.
    void fault(const std::string& flag, std::map<int, CommandFault>& faults, bool write) {
        const std::string text = value(flag);
        if (!error_.empty()) {
            return;
        }
        const auto colon = text.find(':');
        // Without a colon both halves stay empty and share one error message. The cap of 1000000
        // also keeps the later cast to int in range.
        const auto index =
            colon == std::string::npos ? std::nullopt : parseNumber(text.substr(0, colon), 1000000);
        const auto mode = colon == std::string::npos
                              ? std::nullopt
                              : parseFaultMode(std::string_view(text).substr(colon + 1), write);
        // Command indexes start at 1, so an entry under 0 would never match a command.
        if (!index || *index == 0 || !mode) {
            error_ = flag + ": expected K:MODE, got \"" + text + "\"";
            return;
        }
        faults[static_cast<int>(*index)] = *mode;
    }

    // Borrowed from the caller, not copied.
    std::span<const std::string> args_;
    // Index of the next unread argument; moved on by run() for flags and by value() for separate
    // values.
    std::size_t pos_ = 0;
    // Text after "=" of the current flag, held until value() takes it.
    std::optional<std::string> inlineValue_;
    // Empty while all is well; the first message set ends the parsing.
    std::string error_;
};

}  // namespace

// The delay for one kind replaces the general one and is not added to it. With "--late 50 --late
// info:200" the information answer waits 200 ms and the others 50; "--late info:0" exempts that
// answer.
int lateness(const Options& options, Answer answer) {
    const auto it = options.lateFor.find(answer);
    return it == options.lateFor.end() ? options.lateMs : it->second;
}

// A fresh parser for each call, so no state carries over from one command line to the next.
ParsedOptions parseOptions(std::span<const std::string> args) {
    return Parser(args).run();
}

// A raw string, returned exactly as typed, line breaks included. The defaults and limits in it are
// written by hand: a change to the initial values in Options, to maxNoise or to the accepted names
// has to be repeated here. A closing parenthesis directly followed by a double quote would end the
// literal early.
std::string helpText() {
    return R"(Usage: devicesim --port COMn [options]

Simulated serial device: application firmware and resident bootloader on a pseudo-terminal.
The terminal's slave is published as the symlink COMn in NORVCOMM_PORT_DIR. When it can be
opened the program prints one line "ready COMn <device path>". It ends on SIGINT, SIGTERM or
SIGHUP, after --exit-after runs, or when a vanish fault fires; then it writes --flash-out,
removes the link, closes the terminal and exits with 0. A bad command line exits with 2, a
failed start (port directory, files, terminal) with 1.

Values go as "--flag value" or "--flag=value"; numbers are decimal or 0x-prefixed hex.

General:
  -h, --help             this text

Device:
  --port COMn            COM name to publish, COM1..COM256 (required)
  --port-dir DIR         directory for the link (default: $NORVCOMM_PORT_DIR)
  --mode MODE            app (default): application firmware, answers 0x81 and 0x93, enters
                         its bootloader after answering 0x93; bootloader: already in the
                         bootloader; silent: a dead device that never answers
  --boot-start ADDR      bootloader start address (default 0xF800); it and everything above it
                         is protected
  --boot-image FILE      Intel HEX whose bytes at and above the boot start fill the boot block
                         (default: a fixed pattern, byte = low address byte XOR 0x5A, from the
                         boot start up to 0xFFFF)
  --flash-in FILE        Intel HEX preloaded below the boot start, an old application
                         (default: none, the area is blank 0xFF)
  --flash-out FILE       final flash as Intel HEX, written when the program ends
                         (default: none)
  --transcript FILE      log of every byte group received and sent, see below (default: none)
  --exit-after N         end after N completed runs (default 0 = never)

Timing:
  --no-pacing            pass bytes at once (default: every byte in both directions takes
                         10 bit times at the rate set on the terminal)
  --erase-ms N           device time per erase command before its answer (default 32)
  --write-ms N           device time per write command before its answer (default 112)

Faults (default: none, the device answers everything correctly):
  --no-probe-answer      the application ignores the probe 0x81
  --probe-short N        the application answers the probe with 81 02, a length byte below
                         3, then N stray bytes (no control bytes), at most 4096
                         (default: none, the probe gets its proper answer)
  --probe-garbage N      the application answers the probe with N bytes of garbage, any
                         values, from a fixed pseudo-random sequence, at most 4096
                         (default: none)
  --no-reset-answer      the application ignores the reset 0x93 and stays running
  --sync-after K         the first K-1 sync bytes are not echoed (default 1: the first is)
  --sync-wrong-byte 0xNN with --sync-after: unechoed sync bytes are answered with this byte
                         (default: they get no answer)
  --info-bad-crc         the information answer carries a wrong CRC
  --info-wrong-cmd       the information answer starts with a command byte 0x00 after STX
                         (CRC good), so its fields sit one index late
  --info-long            the information answer is followed by 0x00 bytes up to 24 bytes
  --no-info-answer       the information request is not answered
  --erase-fault K:MODE   erase command K (1-based) gets MODE instead of its answer:
                         silent (executed, not answered), badcrc, wrongcmd (command byte
                         0x02, same length), vanish (the port disappears while the command
                         arrives, after its header and half its data: dump written, link
                         removed, pty closed, program ends); may be repeated
  --write-fault K:MODE   the same for write commands (wrong command byte 0x05, escaped, so
                         the answer keeps 6 bytes), plus etx5: six bytes whose last is 0x00
                         instead of ETX, and stall: the device stops taking bytes as write
                         command K is due (it stops its side of the terminal before it answers
                         the command before), so the flasher's write of command K blocks
  --split MS             every answer goes out in two halves with MS ms between them
                         (default 0: in one piece)
  --late MS              every answer is delayed by MS ms (default 0)
  --late KIND:MS         every answer of one kind is delayed by MS ms instead: probe, reset,
                         sync, info, erase or write; may be repeated (default: none)
  --vanish-at KIND       the port disappears when the probe, reset, sync byte or information
                         request arrives (probe, reset, sync, info), as with vanish above
                         (default: none)
  --noise N              N noise bytes (no control bytes) before every information, erase
                         and write answer, at most 4096 (default 0)

Answers: probe 0x81 -> 81 06 02 07 00 FB (application 2.7); reset 0x93 -> 93 03 DC.
The information answer is STX, boot block size (2 bytes LE, 0x10000 - start, 0 above
0x10000), version 1.6, erase page size 64, write block size 64, start address (4 bytes LE),
CRC-16/XMODEM (LE) over those 10 bytes, ETX; escaped where needed. Erase answers
0F 03 63 30 04, write answers 0F 05 04 84 40 04. A lone 0x0F (no byte right behind it) is a
sync byte; one followed at once by more bytes starts a frame. Frames with a bad CRC, unknown
commands or malformed payloads (a write carries at most 127 blocks) get no answer.
Erase: [address + 1 - pages * 64, address + 1), whole pages, nothing at or above the boot
start. Write: bits can only be cleared; bytes at or above the boot start or past the 128 KiB
flash are dropped, and the command is still answered.

Runs: a run ends when the last user closes the port after the device has received at least
one valid bootloader command (information, erase or write); a close and re-open before that,
such as the one for a rate change, does not end it. At the end of a run the device starts
afresh in its --mode with its counters (sync tries, command indexes) reset; the flash stays.
A device started as app whose run erased or wrote and left the application's entry (the four
bytes below the boot start) blank stays in its bootloader instead, as after an update that was
cut off, and takes the next run there.

Transcript: one line per event, "<ms> <dir> <bytes> <baud> <kind> [args]".
  <bytes> counts wire bytes, <baud> is the rate in force, <ms> counts from the start.
  rx kinds: dev XX, sync, info, erase AAAAAA PP, write AAAAAA BB, junk <hex bytes> (bytes
            not understood, at most 64 listed, then "...")
  tx kinds: dev-answer XX, dev-short XX, dev-garbage XX, sync, sync-wrong, info-answer, erase-answer,
            write-answer, noise
            (a split answer gives two lines, the first with the arg 1/2, the second 2/2)
  -- kinds: mode app|bootloader|silent, baud <rate> (noticed with the next byte or answer),
            open, close (other users of the port), run-end <n>, vanish, exit (last line,
            after the flash dump is written)
)";
}

}  // namespace sim
