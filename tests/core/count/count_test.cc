#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <cpuid.h>

#include <gtest/gtest.h>

#include "core/count/count.h"
#include "core/count/count_kernels.h"
#include "platform/byte_source.h"
#include "platform/files.h"
#include "platform/worker_thread.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

ByteCounts Reference(const std::uint8_t* data, std::size_t size) {
  ByteCounts counts{};
  CountBytesReference(data, size, counts);
  return counts;
}

Bytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Runs of one value, of lengths from 1 to a few thousand, between random
// stretches: crosses every block and word boundary sooner or later.
Bytes Runs(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const auto value = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
    std::size_t length = 1 + rng() % (rng() % 2 ? 17 : 3000);
    if (rng() % 3 == 0) {
      for (; length > 0 && bytes.size() < size; --length) bytes.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      for (; length > 0 && bytes.size() < size; --length) bytes.push_back(value);
    }
  }
  return bytes;
}

Bytes Text(std::size_t size) {
  static const std::string kLine =
      "The quick brown fox jumps over the lazy dog;\tint main(void) { return 0; }\r\n    \n";
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(kLine[(i * 7 + i / 91) % kLine.size()]);
  return bytes;
}

struct NamedKernel {
  const char* name;
  CountKernel kernel;
};

std::vector<NamedKernel> Kernels() {
  std::vector<NamedKernel> kernels = {{"scalar", &CountBytesScalar}, {"CountBytes", &CountBytes}};
  if (CpuHasAvx512Counting()) kernels.push_back({"avx512", &CountBytesAvx512});
  if (CpuHasAvx512BinCounting()) kernels.push_back({"avx512 bins", &CountBytesAvx512Bins});
  return kernels;
}

// Counts through `kernel` on top of non-zero counts, to show that it adds.
ByteCounts CountWith(CountKernel kernel, const std::uint8_t* data, std::size_t size) {
  ByteCounts counts{};
  for (std::size_t v = 0; v < 256; ++v) counts[v] = v * 1000003u;
  kernel(data, size, counts);
  for (std::size_t v = 0; v < 256; ++v) counts[v] -= v * 1000003u;
  return counts;
}

TEST(CountKernelsTest, MatchReferenceOnTypicalInputs) {
  struct Input {
    const char* name;
    Bytes bytes;
  };
  const std::size_t size = (1 << 20) + 4093;
  const std::vector<Input> inputs = {
      {"random", Random(size, 1)},
      {"zeros", Bytes(size, 0)},
      {"ones", Bytes(size, 0xff)},
      {"runs", Runs(size, 2)},
      {"text", Text(size)},
  };
  for (const auto& kernel : Kernels()) {
    for (const auto& input : inputs) {
      EXPECT_EQ(CountWith(kernel.kernel, input.bytes.data(), input.bytes.size()),
                Reference(input.bytes.data(), input.bytes.size()))
          << kernel.name << " on " << input.name;
    }
  }
}

TEST(CountKernelsTest, MatchReferenceOnEveryShortLengthAndAlignment) {
  const Bytes random = Random(400, 3);
  const Bytes runs = Runs(400, 4);
  for (const auto& kernel : Kernels()) {
    for (const Bytes* bytes : {&random, &runs}) {
      for (std::size_t align = 0; align < 64; ++align) {
        for (std::size_t length = 0; length <= 300; ++length) {
          ASSERT_EQ(CountWith(kernel.kernel, bytes->data() + align, length), Reference(bytes->data() + align, length))
              << kernel.name << " length " << length << " alignment " << align;
        }
      }
    }
  }
}

// Lengths around the sizes where the vector kernel switches between whole
// batches, partial batches, blocks of one value and the scalar tail.
TEST(CountKernelsTest, MatchReferenceAroundBlockAndBatchBoundaries) {
  Bytes mixed = Random(40000, 5);
  // Whole 512-byte blocks of one value between mixed ones, so that batches
  // fill unevenly.
  for (std::size_t at : {512u, 2048u, 2560u, 8192u, 9216u, 20000u}) {
    for (std::size_t i = at; i < at + 1024 && i < mixed.size(); ++i) mixed[i] = static_cast<std::uint8_t>(at);
  }
  for (const auto& kernel : Kernels()) {
    for (std::size_t base : {4096u, 8192u, 12288u, 16384u, 32768u}) {
      for (std::size_t extra = 0; extra < 1030; extra += 7) {
        for (std::size_t align : {0u, 1u, 13u, 63u}) {
          const std::size_t length = base + extra;
          ASSERT_EQ(CountWith(kernel.kernel, mixed.data() + align, length), Reference(mixed.data() + align, length))
              << kernel.name << " length " << length << " alignment " << align;
        }
      }
    }
  }
}

// What CPUID and the register state saved by the operating system say
// about the instructions of the binned kernel, read directly.
bool CpuidHasBinCountingInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool popcnt = (c >> 23) & 1;
  if (((c >> 27) & 1) == 0) return false;  // no XGETBV
  unsigned xcr0_low = 0, xcr0_high = 0;
  asm("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  // SSE, AVX, opmask and both halves of the 512-bit registers saved.
  if ((xcr0_low & 0xe6) != 0xe6) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool f = (b >> 16) & 1, bw = (b >> 30) & 1;
  const bool vbmi = (c >> 1) & 1, vbmi2 = (c >> 6) & 1, gfni = (c >> 8) & 1, bitalg = (c >> 12) & 1,
             vpopcntdq = (c >> 14) & 1;
  return popcnt && f && bw && vbmi && vbmi2 && gfni && bitalg && vpopcntdq;
}

TEST(CountKernelsTest, CountBytesUsesTheBinnedKernelExactlyWhereTheCpuRunsIt) {
  const bool runs = CpuidHasBinCountingInstructions();
  EXPECT_EQ(CpuHasAvx512BinCounting(), runs);
  if (runs) {
    EXPECT_EQ(FastestCountKernel(), &CountBytesAvx512Bins);
  } else {
    EXPECT_NE(FastestCountKernel(), &CountBytesAvx512Bins);
  }
}

// Inputs that load the binned kernel's four bins unevenly, at lengths
// around its block, round and ring sizes and from unaligned starts: every
// byte in one bin (a round completes after every block and the ring wraps
// every fourth), one value with a single other byte per block (no block is
// skipped as uniform, and every counter carries at every step, for longer
// than the per-round counts may pile up unwidened), all 256 values equally
// often, and runs of one value.
TEST(CountKernelsTest, BinnedKernelMatchesReferenceOnUnevenBinLoads) {
  if (!CpuHasAvx512BinCounting()) {
    GTEST_SKIP() << "this CPU lacks AVX-512 BW/VBMI2/VPOPCNTDQ/BITALG or GFNI: the binned kernel is not run";
  }
  constexpr std::size_t kSize = 160000;
  struct Input {
    const char* name;
    Bytes bytes;
  };
  std::vector<Input> inputs;
  for (const unsigned base : {0x00u, 0xc0u}) {
    Bytes one_bin = Random(kSize, base);
    for (auto& b : one_bin) b = static_cast<std::uint8_t>(base | (b & 0x3f));
    inputs.push_back({base == 0 ? "values 0-63 only" : "values 192-255 only", std::move(one_bin)});
  }
  Bytes one_value(kSize, 0x41);
  for (std::size_t i = 300; i < kSize; i += 512) one_value[i] = 0xc3;
  inputs.push_back({"one value, one other byte per block", std::move(one_value)});
  Bytes every_value;
  for (int v = 0; v < 256; ++v) every_value.insert(every_value.end(), kSize / 256 + 1, static_cast<std::uint8_t>(v));
  std::shuffle(every_value.begin(), every_value.end(), std::mt19937(11));
  inputs.push_back({"all 256 values", std::move(every_value)});
  inputs.push_back({"runs", Runs(kSize, 12)});

  const std::size_t lengths[] = {1024,  1025,  1535,  2047,  2048,        2049,       4095,      4096, 4097,
                                 4607,  4608,  4609,  8191,  8192,        8193,       8255,      8256, 8257,
                                 10239, 10240, 10241, 16383, 16384 + 511, 65536 + 64, kSize - 64};
  for (const auto& input : inputs) {
    for (const std::size_t length : lengths) {
      for (const std::size_t align : {0u, 1u, 37u, 63u}) {
        const std::uint8_t* data = input.bytes.data() + align;
        ASSERT_EQ(CountWith(&CountBytesAvx512Bins, data, length), Reference(data, length))
            << input.name << ", length " << length << ", alignment " << align;
      }
    }
  }
}

// The nibble kernels against the plain count of each byte's high nibble:
// every length around the 64-byte steps and the 31-step flush of the
// AVX-512 kernel, misaligned, on bytes of one nibble (the lanes fill
// fastest), of the top nibbles only, and random.
TEST(CountKernelsTest, NibbleKernelsMatchThePlainCount) {
  std::vector<std::pair<const char*, NibbleKernel>> kernels = {{"portable", &AddHighNibbleCounts}};
  if (CpuHasAvx512NibbleCounting()) kernels.push_back({"avx512", &AddHighNibbleCountsAvx512});
  constexpr std::size_t kSize = 4200;
  Bytes high_only = Random(kSize, 21);
  for (auto& b : high_only) b = static_cast<std::uint8_t>(b | 0x80);
  const std::pair<const char*, Bytes> inputs[] = {
      {"one nibble", Bytes(kSize, 0x5a)}, {"top bit set", high_only}, {"random", Random(kSize, 22)}};
  for (const auto& [name, bytes] : inputs) {
    for (std::size_t length = 0; length + 64 <= kSize; length += (length < 200 ? 1 : 61)) {
      for (const std::size_t align : {0u, 1u, 63u}) {
        const std::uint8_t* data = bytes.data() + align;
        HighNibbleCounts want{};
        for (std::size_t i = 0; i < length; ++i) ++want[data[i] >> 4];
        for (const auto& [kernel_name, kernel] : kernels) {
          HighNibbleCounts got{};
          got[3] = 7;  // the kernels add to what is there
          kernel(data, length, got);
          got[3] -= 7;
          ASSERT_EQ(got, want) << kernel_name << ", " << name << ", length " << length << ", alignment " << align;
        }
      }
    }
  }
}

// The 32-bit sub-tables are flushed into the totals block by block; short
// blocks put every boundary case of the flush in reach.
TEST(CountKernelsTest, ScalarSubTablesFlushAtAnyBlockSize) {
  const Bytes random = Random(5000, 8);
  const Bytes runs = Runs(5000, 9);
  for (const Bytes* bytes : {&random, &runs}) {
    for (std::size_t flush : {1u, 7u, 16u, 17u, 64u, 1000u, 4999u}) {
      ByteCounts counts{};
      CountBytesScalarFlushing(bytes->data(), bytes->size(), counts, flush);
      EXPECT_EQ(counts, Reference(bytes->data(), bytes->size())) << "flush every " << flush;
    }
  }
}

class CountFileRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = Runs(3 << 20, 6);
    std::string text(bytes_.begin(), bytes_.end());
    path_ = dir_.Write("data.bin", text);
    ASSERT_TRUE(file_.Open(path_));
  }

  // What the range must count: the bytes inside the file, zeros elsewhere.
  ByteCounts Expected(std::int64_t offset, std::int64_t size) const {
    ByteCounts counts{};
    for (std::int64_t i = 0; i < size; ++i) {
      const std::int64_t at = offset + i;
      if (at >= 0 && at < Length()) {
        ++counts[bytes_[static_cast<std::size_t>(at)]];
      } else {
        ++counts[0];
      }
    }
    return counts;
  }
  std::int64_t Length() const { return static_cast<std::int64_t>(bytes_.size()); }

  test::TempDir dir_;
  Bytes bytes_;
  std::string path_;
  InputFile file_;
};

TEST_F(CountFileRangeTest, MatchesReferenceWithEveryThreadingAndChunking) {
  const std::int64_t n = Length();
  struct Range {
    std::int64_t offset, size;
  };
  const std::vector<Range> ranges = {
      {0, n},                  // whole file
      {12345, n / 2 + 77},     // inside
      {-1000, 70000},          // starts before the file
      {n - 5000, 1 << 16},     // runs past the end
      {-3, n + 10},            // both
  };
  std::vector<CountFileOptions> options(4);
  options[0].threads = 1;
  options[1].threads = 2;
  options[1].chunk = 4096;
  options[1].min_parallel = 0;
  options[2].threads = 3;
  options[2].chunk = 65536 + 100;
  options[2].min_parallel = 0;
  options[2].kernel = &CountBytesScalar;
  options[3].threads = 2;
  options[3].min_parallel = 0;
  options[3].kernel = &CountBytesReference;
  // The file, and the same bytes counted where they lie in memory.
  const MemoryBytes memory(bytes_.data(), bytes_.size());
  const std::vector<const ByteSource*> sources = {&file_, &memory};
  for (std::size_t o = 0; o < options.size() * sources.size(); ++o) {
    const ByteSource& source = *sources[o / options.size()];
    for (const auto& r : ranges) {
      ByteCounts counts{};
      // A progress counter, when given, ends at the range's size, zeros
      // outside the file included.
      std::atomic<std::uint64_t> done{0};
      CountFileOptions with_progress = options[o % options.size()];
      with_progress.progress = &done;
      // An in-order consumer sees exactly the bytes of the range that are
      // inside the file, in file order, whichever thread read them.
      Bytes seen;
      with_progress.in_order = [&seen](const std::uint8_t* data, std::size_t size) {
        seen.insert(seen.end(), data, data + size);
      };
      ASSERT_TRUE(CountFileRangeWith(source, n, r.offset, r.size, counts, with_progress));
      EXPECT_EQ(counts, Expected(r.offset, r.size)) << "options " << o << " offset " << r.offset << " size " << r.size;
      EXPECT_EQ(done.load(), static_cast<std::uint64_t>(r.size));
      const std::int64_t from = std::max<std::int64_t>(r.offset, 0);
      const std::int64_t to = std::min<std::int64_t>(r.offset + r.size, n);
      EXPECT_TRUE(seen == Bytes(bytes_.begin() + from, bytes_.begin() + to))
          << "options " << o << " offset " << r.offset << " size " << r.size << ": " << seen.size() << " bytes seen";
    }
  }
  ByteCounts counts{};
  ASSERT_TRUE(CountFileRange(file_, n, 0, n, counts));
  EXPECT_EQ(counts, Expected(0, n));
}

TEST_F(CountFileRangeTest, LargeFilesAreSplitBetweenThreadsWithTheSameCounts) {
  Bytes big = Random(40 << 20, 7);
  for (std::size_t i = 1 << 20; i < (5 << 20); ++i) big[i] = 0;
  const std::string path = dir_.Write("big.bin", std::string(big.begin(), big.end()));
  InputFile file;
  ASSERT_TRUE(file.Open(path));
  const auto n = static_cast<std::int64_t>(big.size());
  // As many threads as asked for, each with at least min_parallel bytes.
  const struct {
    unsigned threads;
    unsigned want_used;
  } cases[] = {{4, 4}, {8, 5}, {1, 1}};
  for (const auto& c : cases) {
    CountFileOptions options;
    options.threads = c.threads;
    unsigned used = 0;
    options.threads_used = &used;
    ByteCounts counts{};
    EXPECT_TRUE(CountFileRangeWith(file, n, 0, n, counts, options));
    EXPECT_EQ(used, c.want_used) << c.threads;
    EXPECT_EQ(counts, Reference(big.data(), big.size())) << c.threads;
  }
  // By default: one thread per CPU this process may use, within the cap.
  CountFileOptions defaults;
  unsigned used = 0;
  defaults.threads_used = &used;
  ByteCounts counts{};
  EXPECT_TRUE(CountFileRangeWith(file, n, 0, n, counts, defaults));
  EXPECT_EQ(used, std::min({static_cast<unsigned>(UsableCpuCount()), kMaxCountThreads, 5u}));
  EXPECT_EQ(counts, Reference(big.data(), big.size()));
  // A small range stays on one thread.
  EXPECT_TRUE(CountFileRangeWith(file, n, 0, 1 << 20, counts, defaults));
  EXPECT_EQ(used, 1u);
}

TEST_F(CountFileRangeTest, RangesOutsideTheFileCountZerosWithoutReading) {
  const std::int64_t n = Length();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t offset, size;
    std::int64_t read_from;  // the bytes [read_from, n) are read; n: none
    std::uint64_t zeros;     // zeros added for the part outside the file
  };
  const std::int64_t claim = std::int64_t{1} << 31;
  const std::vector<Case> cases = {
      {n, 100, n, 100},                                           // starts at the end
      {n + 1000, 5, n, 5},                                        // past the end
      {-500, 200, n, 200},                                        // wholly before the file
      {10, claim, 10, static_cast<std::uint64_t>(claim - (n - 10))},  // a 2 GiB claim on a small file
      {max - 5, 100, n, 100},                                     // offset + size overflows
      {std::numeric_limits<std::int64_t>::min(), max, n, static_cast<std::uint64_t>(max)},
  };
  for (const auto& c : cases) {
    ByteCounts counts{};
    ASSERT_TRUE(CountFileRange(file_, n, c.offset, c.size, counts)) << c.offset;
    ByteCounts expected = Expected(c.read_from, n - c.read_from);
    expected[0] += c.zeros;
    EXPECT_EQ(counts, expected) << "offset " << c.offset << " size " << c.size;
  }
  // Empty and negative sizes count nothing.
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{-5}}) {
    ByteCounts counts{};
    EXPECT_TRUE(CountFileRange(file_, n, 0, size, counts));
    EXPECT_EQ(counts, ByteCounts{});
  }
}

// Bytes that raise a cancel flag when the first chunk has been read, and
// count the chunks read.
class CancellingBytes final : public ByteSource {
 public:
  CancellingBytes(std::int64_t length, std::atomic<bool>& cancel) : length_(length), cancel_(cancel) {}
  std::int64_t Length() const override { return length_; }
  std::int64_t ReadSome(std::int64_t offset, void* out, std::size_t size) const override {
    reads_.fetch_add(1);
    cancel_.store(true);
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(size), length_ - offset);
    std::memset(out, 7, static_cast<std::size_t>(n));
    return n;
  }
  int reads() const { return reads_.load(); }

 private:
  std::int64_t length_;
  std::atomic<bool>& cancel_;
  mutable std::atomic<int> reads_{0};
};

TEST(CountFileRangeErrorsTest, ACancelStopsAtTheNextChunkWithoutAReadError) {
  for (const unsigned threads : {1u, 3u}) {
    std::atomic<bool> cancel{false};
    const CancellingBytes source(std::int64_t{1} << 20, cancel);
    CountFileOptions options;
    options.threads = threads;
    options.chunk = 4096;
    options.min_parallel = 0;
    options.cancel = &cancel;
    int read_error = -1;
    options.read_error = &read_error;
    int chunks_after = 0;
    options.on_chunk = [&chunks_after] { ++chunks_after; };
    ByteCounts counts{};
    EXPECT_FALSE(CountFileRangeWith(source, source.Length(), 0, source.Length(), counts, options)) << threads;
    // Each thread finishes the chunk it holds and takes no other: 256 chunks
    // in all, a handful read.
    EXPECT_LE(source.reads(), static_cast<int>(threads)) << threads;
    EXPECT_EQ(read_error, 0) << "a cancel is no read error";
    EXPECT_LE(chunks_after, 1);
  }
}

TEST(CountFileRangeErrorsTest, FileShorterThanItsRecordedLengthCountsZeros) {
  test::TempDir dir;
  const std::string path = dir.Write("short.bin", "abc");
  InputFile file;
  ASSERT_TRUE(file.Open(path));
  ByteCounts counts{};
  std::atomic<std::uint64_t> done{0};
  CountFileOptions options;
  options.progress = &done;
  std::string seen;
  options.in_order = [&seen](const std::uint8_t* data, std::size_t size) {
    seen.append(reinterpret_cast<const char*>(data), size);
  };
  EXPECT_TRUE(CountFileRangeWith(file, 100, 0, 100, counts, options));
  EXPECT_EQ(done.load(), 100u);
  EXPECT_EQ(seen, "abc");  // only what was read
  ByteCounts expected{};
  expected['a'] = expected['b'] = expected['c'] = 1;
  expected[0] = 97;
  EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace morvane
