// The libFuzzer entry of one target; MORVANE_FUZZ_ENTRY names its function.
#include "fuzz/fuzz_entries.h"

#ifndef MORVANE_FUZZ_ENTRY
#error "MORVANE_FUZZ_ENTRY must name the target's entry point"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return morvane::fuzz::MORVANE_FUZZ_ENTRY(data, size);
}
