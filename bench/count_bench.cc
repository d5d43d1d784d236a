// Counting kernels against the one-table reference, on inputs of the kinds
// the program meets: random (compressed or encrypted data), zeros (padding),
// text, zero-heavy (stretches of data between runs of zeros, as in an
// executable), and the short tails of sections.
//
// Besides bytes per second, each run reports cycles_per_byte: the thread's
// CPU time over the timed loop times the core clock, which is measured at start-up with a chain of
// dependent additions (one cycle each) and shown in the context as
// core_clock_ghz. It holds while the clock does not change during the run.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/count/count.h"
#include "core/count/count_kernels.h"

namespace morvane {
namespace {

// The plain two-table kernel fed by 8-byte loads: the floor every kernel
// must stay above.
void CountBytesTwoTables(const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  std::uint32_t t[2][256] = {};
  while (size > 0) {
    const std::size_t block = size < (std::size_t{1} << 31) ? size : (std::size_t{1} << 31);
    std::size_t i = 0;
    for (; block - i >= 8; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, data + i, 8);
      for (int k = 0; k < 8; k += 2) {
        ++t[0][(w >> (8 * k)) & 0xff];
        ++t[1][(w >> (8 * k + 8)) & 0xff];
      }
    }
    for (; i < block; ++i) ++t[0][data[i]];
    for (int v = 0; v < 256; ++v) {
      counts[v] += std::uint64_t{t[0][v]} + t[1][v];
      t[0][v] = t[1][v] = 0;
    }
    data += block;
    size -= block;
  }
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Cycles per second of this core: the fastest of a few timed chains of
// dependent additions.
double MeasureCoreClock() {
  constexpr long kLoops = 20'000'000;  // ten additions each
  double best = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::uint64_t x = 0;
    const double start = ThreadSeconds();
    for (long i = 0; i < kLoops; ++i) {
      asm volatile(
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
          : "+r"(x));
    }
    const double hz = 10.0 * kLoops / (ThreadSeconds() - start);
    if (hz > best) best = hz;
  }
  return best;
}

double CoreClock() {
  static const double hz = [] {
    const double measured = MeasureCoreClock();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", measured / 1e9);
    benchmark::AddCustomContext("core_clock_ghz", text);
    return measured;
  }();
  return hz;
}

// Measured before the benchmarks start, so that it shows in the context.
const double kClockAtStart = CoreClock();

enum Kind { kRandom, kZeros, kText, kZeroHeavy };

const std::vector<std::uint8_t>& Input(Kind kind) {
  static const std::vector<std::uint8_t> inputs[4] = {
      [] {
        std::vector<std::uint8_t> v(1 << 20);
        std::mt19937_64 rng(42);
        for (auto& b : v) b = static_cast<std::uint8_t>(rng());
        return v;
      }(),
      std::vector<std::uint8_t>(1 << 20, 0),
      [] {
        static const char kText[] =
            "int CountBytes(const uint8_t* data, size_t size) {\n    // Adds the byte values of data.\n"
            "    for (size_t i = 0; i < size; ++i) ++counts[data[i]];\n}\n\nThe quick brown fox jumps over the lazy dog. ";
        std::vector<std::uint8_t> v(1 << 20);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(kText[(i * 5 + i / 97) % (sizeof kText - 1)]);
        return v;
      }(),
      [] {
        // Two thirds zeros: runs of 64 bytes to 8 KiB between random
        // stretches of 64 bytes to 4 KiB, at any alignment.
        std::vector<std::uint8_t> v(1 << 20, 0);
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i < v.size();) {
          i += 64 + rng() % 8192;
          const std::size_t end = std::min<std::size_t>(v.size(), i + 64 + rng() % 4096);
          for (; i < end; ++i) v[i] = static_cast<std::uint8_t>(rng());
        }
        return v;
      }(),
  };
  return inputs[kind];
}

// range(0): input kind; range(1): bytes per call.
void Run(benchmark::State& state, CountKernel kernel) {
  const auto& input = Input(static_cast<Kind>(state.range(0)));
  const auto size = static_cast<std::size_t>(state.range(1));
  ByteCounts counts{};
  const double start = ThreadSeconds();
  for (auto _ : state) {
    // Short inputs walk through the buffer so the tails start at every alignment.
    for (std::size_t at = 0; at + size <= input.size(); at += size + 1) {
      kernel(input.data() + at, size, counts);
      if (size >= 4096) break;
    }
    benchmark::DoNotOptimize(counts);
  }
  const double seconds = ThreadSeconds() - start;
  const std::size_t calls = size >= 4096 ? 1 : input.size() / (size + 1);
  const double bytes = static_cast<double>(state.iterations() * calls * size);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["cycles_per_byte"] = seconds * CoreClock() / bytes;
}

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "bytes"});
  for (int kind : {kRandom, kZeros, kText, kZeroHeavy}) b->Args({kind, 1 << 20});
  b->Args({kRandom, 37})->Args({kRandom, 300})->Args({kRandom, 1024})->Args({kRandom, 2048});
  b->Args({kRandom, 9000})->Args({kText, 300});
}

// The high-nibble counts of the entropy profile's 1 KiB blocks, as the
// profile asks for them. range(0): input kind.
void RunNibbles(benchmark::State& state, NibbleKernel kernel) {
  const auto& input = Input(static_cast<Kind>(state.range(0)));
  constexpr std::size_t kBlock = 1024;
  HighNibbleCounts nibbles{};
  const double start = ThreadSeconds();
  for (auto _ : state) {
    for (std::size_t at = 0; at + kBlock <= input.size(); at += kBlock) kernel(input.data() + at, kBlock, nibbles);
    benchmark::DoNotOptimize(nibbles);
  }
  const double seconds = ThreadSeconds() - start;
  const double bytes = static_cast<double>(state.iterations() * (input.size() / kBlock) * kBlock);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["cycles_per_byte"] = seconds * CoreClock() / bytes;
}

void NibbleArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind"});
  for (int kind : {kRandom, kText}) b->Args({kind});
}

void BM_Reference(benchmark::State& s) { Run(s, &CountBytesReference); }
void BM_TwoTables(benchmark::State& s) { Run(s, &CountBytesTwoTables); }
void BM_Scalar(benchmark::State& s) { Run(s, &CountBytesScalar); }
void BM_Avx512(benchmark::State& s) {
  if (!CpuHasAvx512Counting()) {
    s.SkipWithError("no AVX-512 counting on this CPU");
    return;
  }
  Run(s, &CountBytesAvx512);
}
void BM_Avx512Bins(benchmark::State& s) {
  if (!CpuHasAvx512BinCounting()) {
    s.SkipWithError("no AVX-512 bin counting on this CPU");
    return;
  }
  Run(s, &CountBytesAvx512Bins);
}
void BM_CountBytes(benchmark::State& s) { Run(s, &CountBytes); }
void BM_Nibbles(benchmark::State& s) { RunNibbles(s, &AddHighNibbleCounts); }
void BM_NibblesAvx512(benchmark::State& s) {
  if (!CpuHasAvx512NibbleCounting()) {
    s.SkipWithError("no AVX-512 nibble counting on this CPU");
    return;
  }
  RunNibbles(s, &AddHighNibbleCountsAvx512);
}

BENCHMARK(BM_Reference)->Apply(Args);
BENCHMARK(BM_TwoTables)->Apply(Args);
BENCHMARK(BM_Scalar)->Apply(Args);
BENCHMARK(BM_Avx512)->Apply(Args);
BENCHMARK(BM_Avx512Bins)->Apply(Args);
BENCHMARK(BM_CountBytes)->Apply(Args);
BENCHMARK(BM_Nibbles)->Apply(NibbleArgs);
BENCHMARK(BM_NibblesAvx512)->Apply(NibbleArgs);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
