#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_entries.h"

namespace morvane::fuzz {
namespace {

std::string& InputName() {
  static std::string name;
  return name;
}

}  // namespace

void SetFuzzInputName(const std::string& name) { InputName() = name; }

void FuzzCheck(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s (input: %s)\n", what,
               InputName().empty() ? "from the fuzzer" : InputName().c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace morvane::fuzz
