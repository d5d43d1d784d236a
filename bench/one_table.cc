// The plain counting program: read() in 1 MiB chunks, one table,
// count[*p++]++.
#include <cstdint>
#include <cstdio>

#include "bench/chunked_read.h"

// Tallies byte values into 256 counters and prints only the largest, so the output depends on the
// finished tally.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::uint64_t count[256] = {};
  const bool ok = morvane::bench::ForEachChunk(argv[1], [&](const std::uint8_t* p, std::size_t size) {
    const std::uint8_t* end = p + size;
    while (p < end) count[*p++]++;
  });
  if (!ok) return 1;
  std::uint64_t most = 0;
  for (const std::uint64_t c : count) most = c > most ? c : most;
  // The cast matches %llu on platforms where uint64_t is unsigned long.
  std::printf("%llu\n", static_cast<unsigned long long>(most));
  return 0;
}
