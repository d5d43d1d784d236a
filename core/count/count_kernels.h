// The counting kernels behind CountBytes, exposed for tests and benchmarks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/count/count.h"

namespace morvane {
class EntropyProfiler;
class ReadBuffer;
}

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

// The two sub-tables of the portable kernel; a value's count is the sum of
// its two entries.
using SubTables = std::uint32_t[2][256];

// The portable kernel's inner loop: adds the byte values of data[0..size)
// to `tables`, for a caller that needs counts of many short stretches
// without the cost of 64-bit totals for each. `size` plus what the tables
// hold must stay below kScalarFlushBytes.
void CountIntoSubTables(const std::uint8_t* data, std::size_t size, SubTables& tables);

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

// True when this CPU runs CountBytesAvx512Bins (AVX-512 F/BW/VBMI/VBMI2/
// VPOPCNTDQ/BITALG and GFNI). Checked at run time.
bool CpuHasAvx512BinCounting();

// Binned one-hot kernel for CPUs where CpuHasAvx512BinCounting() is true:
// bytes are split into four bins by their two high bits, and the six low
// bits of each select a bit of a 64-bit lane that is added into bit-sliced
// counters; the counts leave the counters once per 512 bytes of a bin.
// Blocks of one repeated value are counted without the bins. Calling it on
// a CPU without these instructions is undefined.
void CountBytesAvx512Bins(const std::uint8_t* data, std::size_t size, ByteCounts& counts);

// CountBytesAvx512Bins hands inputs shorter than this to the portable
// kernel: starting and finishing the bins would cost more than they save.
inline constexpr std::size_t kAvx512BinsMinSize = 1024;

// The kernel CountBytes uses on this CPU: the binned kernel where it runs,
// then the bit-plane kernel, then the portable one.
CountKernel FastestCountKernel();

// The counts of the sixteen values of the bytes' high four bits.
using HighNibbleCounts = std::array<std::uint64_t, 16>;

// Signature shared by the nibble kernels: adds the high-nibble counts of
// data[0..size) to `nibbles`.
using NibbleKernel = void (*)(const std::uint8_t* data, std::size_t size, HighNibbleCounts& nibbles);

// Portable nibble kernel.
void AddHighNibbleCounts(const std::uint8_t* data, std::size_t size, HighNibbleCounts& nibbles);

// True when this CPU runs AddHighNibbleCountsAvx512 (AVX-512 F/BW/BITALG
// and GFNI). Checked at run time.
bool CpuHasAvx512NibbleCounting();

// AVX-512 nibble kernel for CPUs where CpuHasAvx512NibbleCounting() is
// true: one-hot bytes, turned around in each quadword by an affine
// transform and counted with byte population counts. Same result as
// AddHighNibbleCounts; calling it on a CPU without these instructions is
// undefined.
void AddHighNibbleCountsAvx512(const std::uint8_t* data, std::size_t size, HighNibbleCounts& nibbles);

// How CountFileRangeWith reads and counts.
struct CountFileOptions {
  CountKernel kernel = nullptr;     // nullptr: FastestCountKernel()
  // Counting threads, main thread included; 0: one per CPU this process may
  // run on, at most kMaxCountThreads.
  unsigned threads = 0;
  std::size_t chunk = 1 << 20;      // bytes per read, per thread
  // Every thread must have at least this many bytes to read, so a range is
  // split only where a thread pays for itself.
  std::uint64_t min_parallel = 8u << 20;
  unsigned* threads_used = nullptr;  // when set: how many threads counted
  // When set, every byte counted is added here as well (once per chunk),
  // for a progress display watching from another thread.
  std::atomic<std::uint64_t>* progress = nullptr;
  // When set, every byte of the range read from the file is handed to it as
  // well, in file order and from one thread at a time (the counting threads
  // take turns chunk by chunk), for a digest computed in the same pass.
  // Bytes the range claims outside the file are not handed on.
  std::function<void(const std::uint8_t* data, std::size_t size)> in_order;
  // When set and a read fails: the system's error code of the first
  // failed read.
  int* read_error = nullptr;
  // When set and it becomes true, no further chunk is started and the count
  // fails with no read error (read_error gives 0).
  const std::atomic<bool>* cancel = nullptr;
  // When set, called on the calling thread after each chunk it counted, so
  // a caller can look at `progress` without a thread of its own.
  std::function<void()> on_chunk;
  // When set, the bytes are counted through it in place of `kernel`, so
  // that it learns the entropy along the range as well. Its offsets are those of
  // the file: meant for the range of the whole file.
  EntropyProfiler* profiler = nullptr;
  // When set, the calling thread reads into it (otherwise into a buffer of
  // its own for this call); never used for an input already in memory.
  ReadBuffer* buffer = nullptr;
};

// A ReadBuffer that grows never holds fewer bytes than this afterwards
// (the whole-file reads of the analysis go up to it).
inline constexpr std::size_t kReadBufferFloor = std::size_t{4} << 20;

// A read buffer aligned to a page that its owner keeps from read to read
// and from input to input, so that reading does not fault in fresh pages
// each time. Get(size) gives at least `size` bytes; what it held is not
// kept when it grows. One user at a time.
class ReadBuffer {
 public:
  std::uint8_t* Get(std::size_t size);

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

// Each counting thread holds one chunk buffer; this bounds their memory
// (16 x 1 MiB) whatever the number of CPUs.
inline constexpr unsigned kMaxCountThreads = 16;

// CountFileRange with explicit options.
bool CountFileRangeWith(const ByteSource& file, std::int64_t file_length, std::int64_t offset, std::int64_t size,
                        ByteCounts& counts, const CountFileOptions& options);

}  // namespace morvane
