// SPDX-License-Identifier: MIT
// The libFuzzer entry of one target; KESTRUNE_FUZZ_INPUT names its function.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrune::fuzz::KESTRUNE_FUZZ_INPUT({data, size});
    return 0;
}
