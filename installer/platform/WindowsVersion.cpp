/*
 * Maps a platform and its major and minor number to a small code, in one pass without state; pairs
 * that no case names give 0, while NT majors up to 4 share 5.
 */
#include "SystemQueries.h"

namespace platform {

int windowsVersionCode(const OsVersion& version) {
    const unsigned major = version.majorVersion;
    const unsigned minor = version.minorVersion;
    switch (version.platform) {
        case VersionPlatform::Windows9x:
            if (major == 4 && minor == 0) {
                return 1;
            }
            if (major == 4 && minor == 10) {
                // Index 1 is read only after the size test: " A" gives 3, "" or "A" gives 2.
                return version.servicePack.size() >= 2 && version.servicePack[1] == 'A' ? 3 : 2;
            }
            if (major == 4 && minor == 90) {
                return 4;
            }
            return 0;
        case VersionPlatform::WindowsNT:
            if (major <= 4) {
                return 5;
            }
            if (major == 5) {
                return minor == 0 ? 6 : minor == 1 ? 7 : 0;
            }
            if (major == 6) {
                return minor == 0 ? 8 : minor == 1 ? 9 : minor == 2 ? 10 : 0;
            }
            return 0;
        case VersionPlatform::Unknown:
            break;
    }
    return 0;
}

}  // namespace platform
