// Counting a file range from the page cache, as the analysis does, with and
// without progress reports: the counter added to once per chunk and the
// calling thread looking at the clock after each of its chunks, handing the
// numbers on ten times a second. The two must run at the same speed. And
// the same bytes counted where they lie in memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/random_file.h"
#include "core/count/count_kernels.h"
#include "platform/byte_source.h"
#include "platform/files.h"

namespace morvane {
namespace {

constexpr std::int64_t kFileSize = std::int64_t{256} << 20;

// The random file, made once.
const InputFile& BenchFile() {
  static const InputFile* const file = NewCachedRandomFile(kFileSize, 7);
  return *file;
}

// The same bytes in memory.
const std::vector<std::uint8_t>& BenchBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(kFileSize));
    BenchFile().ReadAt(0, b.data(), b.size());
    return b;
  }();
  return bytes;
}

void Count(benchmark::State& state, const ByteSource& source) {
  const bool with_progress = state.range(0) != 0;
  for (auto _ : state) {
    std::atomic<std::uint64_t> done{0};
    CountFileOptions options;
    if (with_progress) {
      options.progress = &done;
      options.on_chunk = [&done, last = std::chrono::steady_clock::now()]() mutable {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(100)) return;
        last = now;
        const std::string text = std::to_string(done.load(std::memory_order_relaxed));
        benchmark::DoNotOptimize(text.data());
      };
    }
    ByteCounts counts{};
    CountFileRangeWith(source, kFileSize, 0, kFileSize, counts, options);
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// range(0): 1 with progress reports, 0 without.
void BM_CountFileRange(benchmark::State& state) { Count(state, BenchFile()); }
void BM_CountMemoryRange(benchmark::State& state) {
  const MemoryBytes bytes(BenchBytes().data(), BenchBytes().size());
  Count(state, bytes);
}

BENCHMARK(BM_CountFileRange)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountMemoryRange)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
