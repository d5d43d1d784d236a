// The input of the file-counting benchmarks: `size` random bytes in a new
// file in TMPDIR (else /tmp), counted once so that they sit in the page
// cache, and unlinked at once, so the file goes when the program ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/count/count_kernels.h"
#include "platform/files.h"

namespace morvane {

inline const InputFile* NewCachedRandomFile(std::int64_t size, std::uint64_t seed) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane-bench-XXXXXX";
  const int f = mkstemp(path.data());
  if (f < 0) std::abort();
  std::vector<std::uint8_t> block(1 << 20);
  std::mt19937_64 rng(seed);
  for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(block.size())) {
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    if (write(f, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
  }
  close(f);
  auto* opened = new InputFile(path);
  unlink(path.c_str());
  if (!opened->IsOpen()) std::abort();
  ByteCounts warm{};
  CountFileRange(*opened, size, 0, size, warm);
  return opened;
}

}  // namespace morvane
