#pragma once

// Exit codes of tindra-cli. The help text and cli/README.md carry the same table.
namespace exitcode {
inline constexpr int AllOk = 0;            // every device ended "OK"; check: the file is good
inline constexpr int DevicesFailed = 1;    // at least one device ended with another result
inline constexpr int Usage = 2;            // bad command line
inline constexpr int BadHexFile = 3;       // the HEX file cannot be read or is refused
inline constexpr int PortUnavailable = 4;  // a named port is missing, not permitted or held
inline constexpr int Internal = 5;         // the run could not be carried out (no scratch space...)
inline constexpr int BadPageScript = 6;    // pages: the page script cannot be read or has errors
inline constexpr int RecordTarget = 7;     // the record target or its spool cannot be used
// A device's record could be neither written to its target nor spooled; it wins over 1, since
// the devices' results are then known only from this run's own output.
inline constexpr int RecordLost = 8;
// The run was stopped (a second Ctrl+C, Ctrl+Break, SIGTERM, a closing console) and at least one
// device was cut off in its update; it wins over every other code, since such a device may be
// left erased.
inline constexpr int Interrupted = 9;
}  // namespace exitcode
