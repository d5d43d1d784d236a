// The data export of one analysis with and without the entropy profile and
// byte-entropy histogram: analysing the file (counting, digest, profile)
// and writing its JSON document, for 1 GiB of random bytes and for a corpus
// of small PE files (Wine's DLLs, or the files under MORVANE_BENCH_PE_DIR).
// The profile must cost at most a fifth more on both.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/export/data_export.h"

namespace morvane {
namespace {

constexpr std::int64_t kRandomSize = std::int64_t{1} << 30;

// A file of random bytes in TMPDIR (else /tmp), read once so that it sits
// in the page cache; removed when the program ends.
const std::string& RandomFilePath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane-profile-bench-XXXXXX";
    const int f = mkstemp(p.data());
    if (f < 0) std::abort();
    std::vector<std::uint8_t> block(1 << 20);
    std::mt19937_64 rng(35);
    for (std::int64_t at = 0; at < kRandomSize; at += static_cast<std::int64_t>(block.size())) {
      for (auto& b : block) b = static_cast<std::uint8_t>(rng());
      if (write(f, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    }
    close(f);
    static std::string remove_at_exit = p;
    std::atexit([] { unlink(remove_at_exit.c_str()); });
    return p;
  }();
  return path;
}

std::vector<std::string> PeCorpus() {
  const char* given = std::getenv("MORVANE_BENCH_PE_DIR");
  const std::string dir = given && *given ? given : "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && (name.ends_with(".dll") || name.ends_with(".exe"))) files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::int64_t ExportJson(const std::string& path, bool profile) {
  FileAnalysis analysis;
  AnalyzeOptions options;
  options.sha256 = true;
  options.profile = profile;
  if (AnalyzeFile(path, options, &analysis) != AnalyzeStatus::kOk) return 0;
  const std::string json = HistogramsJson(analysis);
  benchmark::DoNotOptimize(json.data());
  return analysis.size;
}

// range(0): 1 with the profile, 0 without.
void BM_JsonExportRandom1GiB(benchmark::State& state) {
  const std::string& path = RandomFilePath();
  ExportJson(path, false);  // into the page cache
  std::int64_t bytes = 0;
  for (auto _ : state) bytes += ExportJson(path, state.range(0) != 0);
  state.SetBytesProcessed(bytes);
}

void BM_JsonExportPeCorpus(benchmark::State& state) {
  static const std::vector<std::string> files = PeCorpus();
  if (files.empty()) {
    state.SkipWithError("no PE files found");
    return;
  }
  for (const std::string& f : files) ExportJson(f, false);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& f : files) bytes += ExportJson(f, state.range(0) != 0);
  }
  state.SetBytesProcessed(bytes);
  state.counters["files"] = static_cast<double>(files.size());
}

// Without and with the profile. CPU is the whole process's: 1 GiB is
// counted on several threads.
void ProfileArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("profile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_JsonExportRandom1GiB)->Apply(ProfileArgs);
BENCHMARK(BM_JsonExportPeCorpus)->Apply(ProfileArgs);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
