#include "core/count/count.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/count/count_kernels.h"
#include "core/count/entropy_profile.h"
#include "platform/byte_source.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/worker_thread.h"

namespace morvane {
namespace {

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;

// Sub-table counters are 32 bits wide; no block handed to CountBlockScalar is
// long enough for one of them to reach 2^32.
static_assert(kScalarFlushBytes < (std::uint64_t{1} << 32));

// Counts data[0..size), size <= kScalarFlushBytes, into two sub-tables.
// Spreading neighbouring bytes over two tables keeps repeated values from
// stalling on the same counter (four tables measured slower on random
// bytes); 16 bytes of one value start a run that is measured with 8-byte
// compares and counted with one addition.
void CountBlockScalar(const std::uint8_t* data, std::size_t size, SubTables& t) {
  std::size_t i = 0;
  while (size - i >= 16) {
    const std::uint64_t a = Load64(data + i);
    const std::uint64_t b = Load64(data + i + 8);
    if (a == b && a == (a & 0xff) * kEveryByte) {
      std::size_t j = i + 16;
      while (size - j >= 8 && Load64(data + j) == a) j += 8;
      t[0][a & 0xff] += static_cast<std::uint32_t>(j - i);
      i = j;
      continue;
    }
    ++t[0][a & 0xff];
    ++t[1][(a >> 8) & 0xff];
    ++t[0][(a >> 16) & 0xff];
    ++t[1][(a >> 24) & 0xff];
    ++t[0][(a >> 32) & 0xff];
    ++t[1][(a >> 40) & 0xff];
    ++t[0][(a >> 48) & 0xff];
    ++t[1][a >> 56];
    ++t[0][b & 0xff];
    ++t[1][(b >> 8) & 0xff];
    ++t[0][(b >> 16) & 0xff];
    ++t[1][(b >> 24) & 0xff];
    ++t[0][(b >> 32) & 0xff];
    ++t[1][(b >> 40) & 0xff];
    ++t[0][(b >> 48) & 0xff];
    ++t[1][b >> 56];
    i += 16;
  }
  for (; i < size; ++i) ++t[0][data[i]];
}

// Below this size the one-table loop wins over setting up sub-tables.
constexpr std::size_t kScalarMinSize = 1024;

}  // namespace

void CountIntoSubTables(const std::uint8_t* data, std::size_t size, SubTables& tables) {
  CountBlockScalar(data, size, tables);
}

void CountBytesReference(const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
}

void CountBytesScalar(const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  if (size < kScalarMinSize) {
    CountBytesReference(data, size, counts);
    return;
  }
  CountBytesScalarFlushing(data, size, counts, kScalarFlushBytes);
}

void CountBytesScalarFlushing(const std::uint8_t* data, std::size_t size, ByteCounts& counts,
                              std::size_t flush_bytes) {
  if (flush_bytes == 0 || flush_bytes > kScalarFlushBytes) flush_bytes = kScalarFlushBytes;
  SubTables tables{};
  while (size > 0) {
    const std::size_t block = size < flush_bytes ? size : flush_bytes;
    CountBlockScalar(data, block, tables);
    for (std::size_t v = 0; v < 256; ++v) {
      counts[v] += std::uint64_t{tables[0][v]} + tables[1][v];
    }
    std::memset(tables, 0, sizeof tables);
    data += block;
    size -= block;
  }
}

CountKernel FastestCountKernel() {
  static const CountKernel kernel = CpuHasAvx512BinCounting() ? &CountBytesAvx512Bins
                                    : CpuHasAvx512Counting()  ? &CountBytesAvx512
                                                              : &CountBytesScalar;
  return kernel;
}

void CountBytes(const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  FastestCountKernel()(data, size, counts);
}

namespace {

// A read buffer aligned to a page, so a read copies whole cache lines.
struct AlignedBuffer {
  static constexpr std::align_val_t kAlign{4096};
  struct Free {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, kAlign); }
  };
  std::unique_ptr<std::uint8_t, Free> data;
  std::size_t size = 0;

  AlignedBuffer() = default;
  explicit AlignedBuffer(std::size_t n) : size(n) {
    data.reset(static_cast<std::uint8_t*>(::operator new[](n, kAlign)));
  }
};

// The part of a range inside the file, split into chunks that the counting
// threads take in turn.
struct ChunkedRange {
  const ByteSource* file;
  // The whole input when it lies in memory: chunks are counted where they
  // lie, without a read buffer.
  const std::uint8_t* contents = nullptr;
  std::int64_t from;       // file offset of the first byte read
  std::uint64_t inside;    // bytes to read
  std::uint64_t chunk;     // bytes per chunk
  std::uint64_t chunk_count;
  CountKernel kernel;
  EntropyProfiler* profiler;
  std::atomic<std::uint64_t>* progress;
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  // The system's error code of the first failed read; 0 while none failed.
  std::atomic<int> read_error{0};
  // The in-order consumer, if any, and whose turn it is: the number of the
  // chunk whose bytes it takes next.
  const std::function<void(const std::uint8_t*, std::size_t)>* in_order = nullptr;
  std::mutex turn_mutex;
  std::condition_variable turn_changed;
  std::uint64_t turn = 0;
};

// Marks the range failed and wakes every thread waiting for its turn.
void Fail(ChunkedRange& range) {
  {
    const std::lock_guard lock(range.turn_mutex);
    range.failed.store(true, std::memory_order_relaxed);
  }
  range.turn_changed.notify_all();
}

// Waits until chunk `k` may hand its bytes on; false when the range failed
// meanwhile.
bool WaitForTurn(ChunkedRange& range, std::uint64_t k) {
  std::unique_lock lock(range.turn_mutex);
  range.turn_changed.wait(lock, [&] { return range.turn == k || range.failed.load(std::memory_order_relaxed); });
  return range.turn == k;
}

void PassTurn(ChunkedRange& range) {
  {
    const std::lock_guard lock(range.turn_mutex);
    ++range.turn;
  }
  range.turn_changed.notify_all();
}

// Takes chunks until none are left and counts them into `counts`. With an
// in-order consumer, a chunk is counted first and then waits for its turn to
// hand its bytes on, so counting goes on in other threads meanwhile.
// `after_chunk`, when set, is called after each chunk this thread counted.
void CountChunks(ChunkedRange& range, std::uint8_t* buffer, ByteCounts& counts,
                 const std::function<void()>* after_chunk = nullptr) {
  for (;;) {
    if (range.failed.load(std::memory_order_relaxed)) return;
    if (range.cancel != nullptr && range.cancel->load(std::memory_order_relaxed)) {
      Fail(range);
      return;
    }
    const std::uint64_t k = range.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= range.chunk_count) return;
    const std::uint64_t start = k * range.chunk;
    std::uint64_t left = range.inside - start < range.chunk ? range.inside - start : range.chunk;
    std::int64_t pos = range.from + static_cast<std::int64_t>(start);
    bool my_turn = false;
    while (left > 0) {
      const std::uint8_t* data = nullptr;
      std::int64_t n = static_cast<std::int64_t>(left);
      if (range.contents != nullptr) {
        data = range.contents + pos;
      } else {
        data = buffer;
        n = range.file->ReadSome(pos, buffer, static_cast<std::size_t>(left));
      }
      if (n < 0) {
        int none = 0;
        range.read_error.compare_exchange_strong(none, LastSystemError());
        Fail(range);
        return;
      }
      if (n == 0) {
        // The file shrank under us: what is missing counts as zeros.
        if (range.profiler != nullptr) {
          std::memset(buffer, 0, static_cast<std::size_t>(left));
          range.profiler->Count(pos, buffer, static_cast<std::size_t>(left), counts);
        } else {
          counts[0] += left;
        }
        if (range.progress) range.progress->fetch_add(left, std::memory_order_relaxed);
        break;
      }
      if (range.profiler != nullptr) {
        range.profiler->Count(pos, data, static_cast<std::size_t>(n), counts);
      } else {
        range.kernel(data, static_cast<std::size_t>(n), counts);
      }
      if (range.in_order != nullptr) {
        if (!my_turn) {
          if (!WaitForTurn(range, k)) return;
          my_turn = true;
        }
        (*range.in_order)(data, static_cast<std::size_t>(n));
      }
      if (range.progress) range.progress->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      pos += n;
      left -= static_cast<std::uint64_t>(n);
    }
    if (range.in_order != nullptr) {
      if (!my_turn && !WaitForTurn(range, k)) return;
      PassTurn(range);
    }
    if (after_chunk != nullptr && *after_chunk) (*after_chunk)();
  }
}

}  // namespace

void ReadBuffer::Free::operator()(std::uint8_t* p) const { ::operator delete[](p, AlignedBuffer::kAlign); }

std::uint8_t* ReadBuffer::Get(std::size_t size) {
  if (!data_ || size_ < size) {
    // A buffer that has to grow once is kept for more reads of various
    // sizes: it grows to at least a whole-file read at once, so that these
    // reads land in the same pages, faulted in once, instead of in a new,
    // larger buffer whenever a larger file comes. Pages never written cost
    // nothing. A first buffer has just the size asked for, which a single
    // small read takes from the heap without new pages.
    const bool grows = data_ != nullptr;
    data_.reset();  // the old one goes before the new one comes
    size_ = 0;
    const std::size_t capacity = grows && size < kReadBufferFloor ? kReadBufferFloor : size;
    data_.reset(static_cast<std::uint8_t*>(::operator new[](capacity, AlignedBuffer::kAlign)));
    size_ = capacity;
  }
  return data_.get();
}

bool CountFileRangeWith(const ByteSource& file, std::int64_t file_length, std::int64_t offset, std::int64_t size,
                        ByteCounts& counts, const CountFileOptions& options) {
  if (size <= 0) return true;
  // The part of the range inside the file is counted; the remainder counts
  // as zero bytes.
  const RangeInFile part = PartInsideFile(offset, static_cast<std::uint64_t>(size), file_length);
  const std::int64_t from = part.from;
  const std::uint64_t inside = part.count;
  counts[0] += static_cast<std::uint64_t>(size) - inside;
  if (options.progress) options.progress->fetch_add(static_cast<std::uint64_t>(size) - inside, std::memory_order_relaxed);
  if (inside == 0) return true;

  ChunkedRange range;
  range.file = &file;
  range.contents = file.Contents();
  range.cancel = options.cancel;
  range.from = from;
  range.inside = inside;
  range.chunk = options.chunk < 4096 ? 4096 : options.chunk;
  if (range.chunk > inside) range.chunk = inside;
  range.chunk_count = (inside + range.chunk - 1) / range.chunk;
  range.kernel = options.kernel != nullptr ? options.kernel : FastestCountKernel();
  range.profiler = options.profiler;
  range.progress = options.progress;
  if (options.in_order) range.in_order = &options.in_order;

  std::uint64_t threads = options.threads;
  if (threads == 0) threads = static_cast<std::uint64_t>(UsableCpuCount());
  if (threads > kMaxCountThreads) threads = kMaxCountThreads;
  if (options.min_parallel > 0 && threads > inside / options.min_parallel) threads = inside / options.min_parallel;
  if (threads > range.chunk_count) threads = range.chunk_count;
  if (threads == 0) threads = 1;

  // Every thread has its own buffer (none for memory) and counts; the main
  // thread is one of them, reads into the caller's buffer when there is one,
  // and adds straight into `counts`.
  std::vector<AlignedBuffer> buffers;
  ReadBuffer own;
  std::uint8_t* main_buffer = nullptr;
  if (range.contents == nullptr) {
    main_buffer = (options.buffer != nullptr ? *options.buffer : own).Get(static_cast<std::size_t>(range.chunk));
    buffers.reserve(threads - 1);
    for (std::uint64_t t = 1; t < threads; ++t) buffers.emplace_back(static_cast<std::size_t>(range.chunk));
  }
  const auto buffer_of = [&buffers, main_buffer](std::uint64_t t) {
    return buffers.empty() || t == 0 ? main_buffer : buffers[t - 1].data.get();
  };
  std::vector<ByteCounts> partial(threads - 1, ByteCounts{});
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (std::uint64_t t = 0; t + 1 < threads; ++t) {
    try {
      workers.push_back(StartWorkerThread([&range, buffer = buffer_of(t + 1), &part = partial[t]] { CountChunks(range, buffer, part); }));
    } catch (const std::system_error&) {
      break;  // no more threads: the ones running take the remaining chunks
    }
  }
  if (options.threads_used != nullptr) *options.threads_used = static_cast<unsigned>(workers.size() + 1);
  CountChunks(range, buffer_of(0), counts, &options.on_chunk);
  for (auto& worker : workers) worker.join();
  for (const auto& p : partial) {
    for (std::size_t v = 0; v < 256; ++v) counts[v] += p[v];
  }
  if (!range.failed.load()) return true;
  if (options.read_error != nullptr) *options.read_error = range.read_error.load();
  return false;
}

bool CountFileRange(const ByteSource& file, std::int64_t file_length, std::int64_t offset, std::int64_t size,
                    ByteCounts& counts) {
  return CountFileRangeWith(file, file_length, offset, size, counts, CountFileOptions{});
}

}  // namespace morvane
