/*
 * Maps COM numbers to device paths and kernel tty names back to COM numbers, both by one table of
 * ranges. Links in the port directory count only on the way to a path; comNameOfTty() does not
 * look at them.
 */
#include "PortNames_posix.h"

#include <sys/stat.h>
#include <cstdlib>

namespace portnames {
namespace {

struct Range {
    std::string_view tty;
    int firstCom;
};
// 32 ports a range, in COM order.
constexpr Range ranges[] = {{"ttyS", 1}, {"ttyUSB", 33}, {"ttyACM", 65}};
constexpr int rangeSize = 32;

}  // namespace

std::string portDirectory() {
    const char* dir = std::getenv("NORVCOMM_PORT_DIR");
    return dir ? std::string(dir) : std::string();
}

std::string linkPath(int number) {
    const std::string dir = portDirectory();
    if (dir.empty() || number < 1 || number > 256) {
        return {};
    }
    return dir + "/COM" + std::to_string(number);
}

std::string devicePath(int number) {
    if (number < 1 || number > 256) {
        return {};
    }
    const std::string link = linkPath(number);
    struct stat st {};
    // lstat() looks at the link itself, so a link whose target is gone still wins over the fixed
    // ranges.
    if (!link.empty() && lstat(link.c_str(), &st) == 0) {
        return link;
    }
    for (const Range& r : ranges) {
        if (number >= r.firstCom && number < r.firstCom + rangeSize) {
            // COM35 falls into the range from 33 and becomes /dev/ttyUSB2.
            return "/dev/" + std::string(r.tty) + std::to_string(number - r.firstCom);
        }
    }
    return {};
}

std::string comNameOfTty(std::string_view ttyName) {
    for (const Range& r : ranges) {
        if (ttyName.substr(0, r.tty.size()) != r.tty) {
            continue;
        }
        const std::string_view index = ttyName.substr(r.tty.size());
        // A leading zero is refused, so that "ttyS7" has a COM name and "ttyS07" has none; "ttyS0"
        // passes.
        if (index.empty() || index.size() > 2 || (index.size() == 2 && index[0] == '0')) {
            continue;
        }
        bool digits = true;
        int n = 0;
        for (char c : index) {
            digits = digits && c >= '0' && c <= '9';
            n = n * 10 + (c - '0');
        }
        // "ttyUSB2" gives 33 + 2, COM35; index 32 would run into the next range's numbers.
        if (digits && n < rangeSize) {
            return "COM" + std::to_string(r.firstCom + n);
        }
    }
    return {};
}

}  // namespace portnames
