#pragma once

// Result texts of "status.dat": the flasher and the command line's workers write one of them.
// The wizard reads the file on its own and only compares its text with "OK"; any other text it
// shows on an error page as it stands.
namespace status {
inline constexpr const char* FileName = "status.dat";

inline constexpr const char* OK = "OK";
inline constexpr const char* NoParameter = "No parameter";
inline constexpr const char* CantOpenPort = "I can't open COM-port";
inline constexpr const char* BadUpdateData = "Bad update data format";
inline constexpr const char* ResetError = "Kestrune reset error";
inline constexpr const char* NoBootloader = "I can't find the bootloader";
inline constexpr const char* EraseError = "Error during erasing";
inline constexpr const char* WriteError = "Error during writing";
inline constexpr const char* BaudRateError = "COM-port baudrate error";

inline constexpr const char* const All[] = {OK,           NoParameter,  CantOpenPort, BadUpdateData,
                                            ResetError,   NoBootloader, EraseError,   WriteError,
                                            BaudRateError};
}  // namespace status
