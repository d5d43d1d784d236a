// The counting kernels behind CountBytes, exposed for tests and benchmarks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "histogram/count.h"

namespace morvane {

// Signature shared by every kernel: adds the byte values of data[0..size)
// to `counts`.
using CountKernel = void (*)(const std::uint8_t* data, std::size_t size, ByteCounts& counts);

// Portable kernel: two sub-tables of 32-bit counters fed by 8-byte loads,
// flushed into the 64-bit totals before they can overflow, with a fast path
// for runs of one byte value.
void CountBytesScalar(const std::uint8_t* data, std::size_t size, ByteCounts& counts);

// CountBytesScalar's sub-tables are flushed after this many bytes at most.
inline constexpr std::size_t kScalarFlushBytes = std::size_t{1} << 31;

// CountBytesScalar with the sub-tables flushed every `flush_bytes` bytes
// (0 or more than kScalarFlushBytes: every kScalarFlushBytes).
void CountBytesScalarFlushing(const std::uint8_t* data, std::size_t size, ByteCounts& counts,
                              std::size_t flush_bytes);

// True when this CPU runs CountBytesAvx512 (AVX-512 F/BW/VBMI/VPOPCNTDQ and
// GFNI). Checked at run time; the program never requires these instructions.
bool CpuHasAvx512Counting();

// Bit-plane kernel for CPUs where CpuHasAvx512Counting() is true: 512-byte
// blocks are transposed into eight bit planes, and each byte value's count is
// the population count of the AND of its high- and low-nibble masks. Blocks
// of one repeated value are counted without the transposition. Calling it on
// a CPU without these instructions is undefined.
void CountBytesAvx512(const std::uint8_t* data, std::size_t size, ByteCounts& counts);

// The kernel CountBytes uses on this CPU.
CountKernel FastestCountKernel();

// How CountFileRangeWith reads and counts.
struct CountFileOptions {
  CountKernel kernel = nullptr;     // nullptr: FastestCountKernel()
  unsigned threads = 0;             // counting threads, main thread included; 0: as many as cores
  std::size_t chunk = 1 << 20;      // bytes per read, per thread
  std::uint64_t min_parallel = 16u << 20;  // fewer bytes to read than this stay on one thread
  // When set, every byte counted is added here as well (once per chunk),
  // for a progress display watching from another thread.
  std::atomic<std::uint64_t>* progress = nullptr;
};

// CountFileRange with explicit options.
bool CountFileRangeWith(int fd, std::int64_t file_length, std::int64_t offset, std::int64_t size,
                        ByteCounts& counts, const CountFileOptions& options);

}  // namespace morvane
