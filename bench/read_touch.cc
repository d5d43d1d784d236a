// The limit of any counting pass: reads a file with read() in 1 MiB chunks
// into one buffer and touches every 8-byte word, counting nothing.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/chunked_read.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::uint64_t sum = 0;
  const bool ok = morvane::bench::ForEachChunk(argv[1], [&](const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      sum += word;
    }
  });
  if (!ok) return 1;
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
