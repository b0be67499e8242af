// One fuzzer per check: FUZZ_CHECK names the function of FuzzChecks.h this program drives.

#include <cstddef>
#include <cstdint>

#include "FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FUZZ_CHECK(data, size);
    return 0;
}
