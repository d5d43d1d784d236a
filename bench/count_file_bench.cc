// Counting a file range from the page cache, as the analysis does, with and
// without a progress line watching it: the counter added to once per chunk
// and the thread that formats the line ten times a second (its output is
// thrown away here). The two must run at the same speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bench/random_file.h"
#include "core/analysis/progress.h"
#include "core/count/count_kernels.h"
#include "platform/files.h"

namespace morvane {
namespace {

constexpr std::int64_t kFileSize = std::int64_t{256} << 20;

// The random file, made once.
const InputFile& BenchFile() {
  static const InputFile* const file = NewCachedRandomFile(kFileSize, 7);
  return *file;
}

// range(0): 1 with a progress line, 0 without.
void BM_CountFileRange(benchmark::State& state) {
  const InputFile& file = BenchFile();
  const bool with_progress = state.range(0) != 0;
  for (auto _ : state) {
    std::optional<ProgressOutput> output;
    if (with_progress) {
      // The clock jumps two seconds after its first reading, so the line
      // is drawn every 100 ms as in a long run.
      output = ProgressOutput{[first = true]() mutable {
                                const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch());
                                if (first) {
                                  first = false;
                                  return now;
                                }
                                return now + std::chrono::seconds(2);
                              },
                              [](std::string_view text) { benchmark::DoNotOptimize(text.data()); }, {}};
    }
    CountingProgress progress(static_cast<std::uint64_t>(kFileSize), std::move(output));
    CountFileOptions options;
    options.progress = progress.Counter();
    ByteCounts counts{};
    CountFileRangeWith(file, kFileSize, 0, kFileSize, counts, options);
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

BENCHMARK(BM_CountFileRange)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
