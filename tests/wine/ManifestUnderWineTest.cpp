// The version query and the common controls as the Win32 program sees them under the wizard's
// manifest; the program checks them itself and needs no peer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "WineRun.h"

namespace {

TEST(WineManifest, ProgramSeesTheSystemTheWizardWould) {
    const WineSetup wine = findWine();
    if (!wine.cannotStart.empty()) {
        GTEST_SKIP() << wine.cannotStart;
    }
    const int exitCode = runUnderWine(
        wine, "Manifest.*", {}, [](const std::string&) { return std::string("fail no peer"); },
        std::chrono::seconds(60));
    EXPECT_EQ(exitCode, 0) << "the Win32 checks failed; their output is above";
}

}  // namespace
