// What the SHA-256 of the whole file costs the counting pass: 1 GiB of
// random bytes from the page cache, counted as the analysis counts the
// whole-file range (every usable CPU), with and without the digest taken
// in the same pass, and the digest alone over the same reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/random_file.h"
#include "core/count/count_kernels.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace morvane {
namespace {

constexpr std::int64_t kFileSize = std::int64_t{1} << 30;

// The random file, made once.
const InputFile& RandomFile() {
  static const InputFile* const file = NewCachedRandomFile(kFileSize, 11);
  return *file;
}

// range(0): 0 counting only, 1 counting with the digest in the same pass.
void BM_CountWholeFile(benchmark::State& state) {
  const InputFile& file = RandomFile();
  const bool digest = state.range(0) != 0;
  for (auto _ : state) {
    CountFileOptions options;
    Sha256 sha;
    if (digest) options.in_order = [&sha](const std::uint8_t* data, std::size_t size) { sha.Update(data, size); };
    ByteCounts counts{};
    CountFileRangeWith(file, kFileSize, 0, kFileSize, counts, options);
    benchmark::DoNotOptimize(counts);
    if (digest) benchmark::DoNotOptimize(sha.HexDigest());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The digest alone, one thread reading 1 MiB chunks: the floor of the
// pass above.
void BM_DigestOnly(benchmark::State& state) {
  const InputFile& file = RandomFile();
  std::vector<std::uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    Sha256 sha;
    for (std::int64_t at = 0; at < kFileSize;) {
      const std::int64_t n = file.ReadSome(at, buffer.data(), buffer.size());
      if (n <= 0) std::abort();
      sha.Update(buffer.data(), static_cast<std::size_t>(n));
      at += n;
    }
    benchmark::DoNotOptimize(sha.HexDigest());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

BENCHMARK(BM_CountWholeFile)->ArgName("sha256")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DigestOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
