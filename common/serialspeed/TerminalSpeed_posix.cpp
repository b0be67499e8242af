/*
 * Translates between baud rates and termios speed codes by searching one table, so both directions
 * agree; a miss gives B0 or 0, not the nearest rate.
 */
#include "TerminalSpeed_posix.h"

namespace terminalspeed {
namespace {

struct Entry {
    speed_t code;
    std::uint32_t baud;
};

// The table is needed because POSIX leaves the values of the B constants open: B9600 need not
// equal 9600.
constexpr Entry Speeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

}  // namespace

speed_t codeOf(std::uint32_t baud) {
    for (const Entry& entry : Speeds) {
        if (entry.baud == baud) {
            return entry.code;
        }
    }
    return B0;
}

std::uint32_t baudOf(speed_t code) {
    for (const Entry& entry : Speeds) {
        if (entry.code == code) {
            return entry.baud;
        }
    }
    return 0;
}

}  // namespace terminalspeed
