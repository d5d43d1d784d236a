#include "core/count/entropy_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/count/count_kernels.h"
#include "platform/files.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::TempDir;

// The rules read once more, straight from the bytes, without the pieces,
// blocks and tables the profiler works with.
struct Expected {
  std::int64_t window = 0;
  std::vector<double> entropy;
  std::array<std::uint64_t, 256> byte_entropy{};
};

double PlainEntropy(const std::uint8_t* data, std::size_t n, double divisor) {
  std::vector<double> counts(256, 0.0);
  for (std::size_t i = 0; i < n; ++i) counts[data[i]] += 1.0;
  double h = 0.0;
  for (const double c : counts) {
    if (c > 0) h += -(c / divisor) * std::log2(c / divisor);
  }
  return h;
}

Expected Recompute(const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::int64_t s = static_cast<std::int64_t>(bytes.size());
  Expected e;
  e.window = std::max<std::int64_t>(256, (s + 1023) / 1024);
  for (std::int64_t at = 0; at < s; at += e.window) {
    const std::int64_t n = std::min(e.window, s - at);
    e.entropy.push_back(PlainEntropy(data + at, static_cast<std::size_t>(n), static_cast<double>(n)));
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> windows;  // start, length
  if (s < 2048) {
    windows.emplace_back(0, s);
  } else {
    for (std::int64_t at = 0; at + 2048 <= s; at += 1024) windows.emplace_back(at, 2048);
  }
  for (const auto& [at, n] : windows) {
    double c[16] = {};
    for (std::int64_t i = at; i < at + n; ++i) c[data[i] >> 4] += 1.0;
    double h = 0.0;
    for (const double ck : c) {
      if (ck > 0) h -= (ck / 2048.0) * std::log2(ck / 2048.0);
    }
    h *= 2.0;
    const int row = std::min(static_cast<int>(std::floor(2.0 * h)), 15);
    for (int k = 0; k < 16; ++k) e.byte_entropy[static_cast<std::size_t>(row * 16 + k)] += static_cast<std::uint64_t>(c[k]);
  }
  return e;
}

void ExpectMatches(const EntropyProfile& got, const Expected& want, const std::string& what) {
  EXPECT_EQ(got.window, want.window) << what;
  ASSERT_EQ(got.entropy.size(), want.entropy.size()) << what;
  for (std::size_t i = 0; i < want.entropy.size(); ++i) {
    EXPECT_NEAR(got.entropy[i], want.entropy[i], 1e-12) << what << " point " << i;
  }
  EXPECT_EQ(got.byte_entropy, want.byte_entropy) << what;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Stretches of different entropy, so the windows fall on several rows:
// zeros, text, nibble-poor bytes and random bytes in turn.
std::string MixedBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    switch ((i / 1500) % 4) {
      case 0: s[i] = 0; break;
      case 1: s[i] = "the quick brown fox "[i % 20]; break;
      case 2: s[i] = static_cast<char>(0x40 + (rng() & 0x1f)); break;
      default: s[i] = static_cast<char>(rng() & 0xff);
    }
  }
  return s;
}

struct Case {
  const char* name;
  std::string bytes;
};

std::vector<Case> Cases() {
  return {
      {"one byte", "A"},
      {"short text", "hello, world\n"},
      {"255 random", RandomBytes(255, 1)},
      {"1000 all equal", std::string(1000, '\x7f')},
      {"2047 random", RandomBytes(2047, 2)},
      {"exactly 2048 random", RandomBytes(2048, 3)},
      {"exactly 2048 all equal", std::string(2048, '\0')},
      {"3071 mixed", MixedBytes(3071, 4)},
      {"3072 mixed", MixedBytes(3072, 5)},
      // 256 KiB: 1024 windows of exactly 256 bytes.
      {"256 KiB mixed, size a multiple of the window", MixedBytes(256 * 1024, 6)},
      // One byte more: windows of 257 bytes, the last one of 1 byte short.
      {"256 KiB + 1 mixed", MixedBytes(256 * 1024 + 1, 7)},
      {"100000 random", RandomBytes(100000, 8)},
      {"3 MiB + 5 mixed, windows longer than 1 KiB", MixedBytes((3 << 20) + 5, 9)},
  };
}

// The ways the pass may count: the portable loop's sub-tables, a kernel
// call per window with a second read for the nibbles (with the portable
// kernels, so that this way is checked on every CPU), and the AVX-512
// kernels where the CPU runs them.
std::vector<std::pair<std::string, ProfileKernels>> Ways() {
  std::vector<std::pair<std::string, ProfileKernels>> ways = {
      {"sub-tables", ProfileKernels{}},
      {"portable kernels", ProfileKernels{&CountBytesReference, &AddHighNibbleCounts}},
  };
  if (CpuHasAvx512BinCounting() && CpuHasAvx512NibbleCounting()) {
    ways.push_back({"avx512 kernels", ProfileKernels{&CountBytesAvx512Bins, &AddHighNibbleCountsAvx512}});
  }
  return ways;
}

TEST(EntropyProfileTest, ProfileWindowFollowsTheFileSize) {
  const struct {
    std::int64_t size, window;
  } cases[] = {{1, 256}, {256 * 1024, 256}, {256 * 1024 + 1, 257}, {1 << 20, 1024}, {(1 << 20) + 1, 1025},
               {std::int64_t{1} << 40, std::int64_t{1} << 30}};
  for (const auto& c : cases) EXPECT_EQ(ProfileWindow(c.size), c.window) << c.size;
}

TEST(EntropyProfileTest, AnalysisMatchesTheRulesRecomputedFromTheBytes) {
  TempDir dir;
  for (const Case& c : Cases()) {
    FileAnalysis analysis;
    ASSERT_EQ(AnalyzeFile(dir.Write("input", c.bytes), &analysis), AnalyzeStatus::kOk) << c.name;
    ASSERT_TRUE(analysis.profile.has_value()) << c.name;
    ExpectMatches(*analysis.profile, Recompute(c.bytes), c.name);
    // The whole file's counts are those of its windows.
    ByteCounts counts{};
    CountBytesReference(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), counts);
    EXPECT_EQ(analysis.plans[0].counts, counts) << c.name;
  }
}

TEST(EntropyProfileTest, KnownRows) {
  // All-equal bytes: one nibble value, H = 0, row 0. Random bytes over 2048
  // bytes: H close to 8, row 15. Both windows add their 2048 nibbles.
  FileAnalysis analysis;
  TempDir dir;
  ASSERT_EQ(AnalyzeFile(dir.Write("zeros", std::string(4096, '\0')), &analysis), AnalyzeStatus::kOk);
  std::array<std::uint64_t, 256> zeros{};
  zeros[0] = 3 * 2048;  // windows at 0, 1024 and 2048
  EXPECT_EQ(analysis.profile->byte_entropy, zeros);
  EXPECT_EQ(analysis.profile->entropy, std::vector<double>(16, 0.0));

  ASSERT_EQ(AnalyzeFile(dir.Write("random", RandomBytes(2048, 11)), &analysis), AnalyzeStatus::kOk);
  std::uint64_t row15 = 0;
  for (std::size_t k = 0; k < 16; ++k) row15 += analysis.profile->byte_entropy[15 * 16 + k];
  EXPECT_EQ(row15, 2048u);

  // A short file's one window still divides by 2048: 1024 bytes, 64 of
  // each high nibble, give H = 2 * 16 * (1/32 * 5) = 5, row 10 (dividing by
  // its own 1024 bytes would give H = 8, row 15).
  std::string ramp;
  for (int i = 0; i < 1024; ++i) ramp += static_cast<char>((i % 16) << 4 | (i % 7));
  ASSERT_EQ(AnalyzeFile(dir.Write("ramp", ramp), &analysis), AnalyzeStatus::kOk);
  for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(analysis.profile->byte_entropy[10 * 16 + k], 64u) << k;
}

// Pieces of any length, handed over in any order from several threads,
// give the same profile as the file read in one go.
TEST(EntropyProfileTest, PiecesInAnyOrderFromSeveralThreads) {
  std::mt19937 rng(12);
  for (const auto& [way, kernels] : Ways()) {
    for (const Case& c : Cases()) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
      const std::int64_t size = static_cast<std::int64_t>(c.bytes.size());
      std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
      for (std::int64_t at = 0; at < size;) {
        const std::int64_t n = std::min<std::int64_t>(size - at, 1 + static_cast<std::int64_t>(rng() % 5000));
        pieces.emplace_back(at, n);
        at += n;
      }
      std::shuffle(pieces.begin(), pieces.end(), rng);
      EntropyProfiler profiler(size, kernels);
      // Ranges whose counts the pass keeps: overlapping, sharing ends, from
      // the first byte and to the last, past the end and before the start.
      const std::vector<DataRange> kept = {
          {0, size},     {0, 1},   {size / 3, size / 2}, {size / 3, size / 4}, {size / 2, size},
          {size - 1, 1}, {-5, 10}, {size + 7, 3},        {size / 5, 0},
      };
      profiler.KeepRanges(kept);
      ByteCounts a{}, b{};
      auto work = [&](std::size_t first, ByteCounts& counts) {
        for (std::size_t i = first; i < pieces.size(); i += 2) {
          profiler.Count(pieces[i].first, data + pieces[i].first, static_cast<std::size_t>(pieces[i].second), counts);
        }
      };
      std::thread other(work, 1, std::ref(b));
      work(0, a);
      other.join();
      for (std::size_t v = 0; v < 256; ++v) a[v] += b[v];
      ByteCounts file_counts{};
      CountBytesReference(data, c.bytes.size(), file_counts);
      EXPECT_EQ(a, file_counts) << (way + ", " + c.name);
      ExpectMatches(profiler.Finish(a), Recompute(c.bytes), (way + ", " + c.name));
      for (const DataRange& range : kept) {
        // What CountFileRange gives: the bytes inside the file, zeros for
        // the rest.
        ByteCounts want{};
        for (std::int64_t at = range.offset; at < range.offset + range.size; ++at) {
          ++want[at >= 0 && at < size ? data[at] : 0];
        }
        ByteCounts got{};
        ASSERT_TRUE(profiler.RangeCounts(range.offset, range.size, got))
            << (way + ", " + c.name) << " " << range.offset;
        EXPECT_EQ(got, want) << (way + ", " + c.name) << " range at " << range.offset << " of " << range.size;
      }
      if (size >= 100) {
        // Neither end is an end of a kept range.
        ByteCounts untouched{};
        EXPECT_FALSE(profiler.RangeCounts(size / 3 + 1, 2, untouched)) << (way + ", " + c.name) << ": a range not kept";
        EXPECT_EQ(untouched, ByteCounts{}) << (way + ", " + c.name);
      }
    }
  }
}

// Each point is the very double ByteEntropy gives for the window's bytes,
// as the other entropies of the data export are, whether its window came
// whole in one piece or was joined from several.
TEST(EntropyProfileTest, PointsAreTheEntropiesOfTheirWindowsToTheLastBit) {
  for (const auto& [way, kernels] : Ways()) {
    for (const Case& c : Cases()) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
      const std::int64_t size = static_cast<std::int64_t>(c.bytes.size());
      for (const std::int64_t piece : {size, std::int64_t{777}}) {
        EntropyProfiler profiler(size, kernels);
        ByteCounts counts{};
        for (std::int64_t at = 0; at < size; at += piece) {
          profiler.Count(at, data + at, static_cast<std::size_t>(std::min(piece, size - at)), counts);
        }
        const EntropyProfile got = profiler.Finish(counts);
        ASSERT_EQ(got.entropy.size(), static_cast<std::size_t>((size + got.window - 1) / got.window))
            << (way + ", " + c.name);
        for (std::size_t i = 0; i < got.entropy.size(); ++i) {
          const std::int64_t at = static_cast<std::int64_t>(i) * got.window;
          ByteCounts window{};
          CountBytesReference(data + at, static_cast<std::size_t>(std::min(got.window, size - at)), window);
          EXPECT_EQ(got.entropy[i], ByteEntropy(window))
              << (way + ", " + c.name) << " piece " << piece << " point " << i;
        }
      }
    }
  }
}

// Counting threads, small chunks: the profile of the whole-file range is the
// same as the rules give.
TEST(EntropyProfileTest, CountedByThreadsInSmallChunks) {
  for (const auto& [way, kernels] : Ways()) {
    TempDir dir;
    const std::string bytes = MixedBytes((1 << 20) + 777, 13);
    InputFile file;
    ASSERT_TRUE(file.Open(dir.Write("input", bytes)));
    EntropyProfiler profiler(file.Length(), kernels);
    CountFileOptions options;
    options.threads = 3;
    options.chunk = 4096 + 100;  // chunks that cut blocks and windows
    options.min_parallel = 1;
    options.profiler = &profiler;
    ByteCounts counts{};
    ASSERT_TRUE(CountFileRangeWith(file, file.Length(), 0, file.Length(), counts, options));
    ExpectMatches(profiler.Finish(counts), Recompute(bytes), way);
  }
}

}  // namespace
}  // namespace morvane
