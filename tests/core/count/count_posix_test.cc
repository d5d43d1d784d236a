// Counting from a file whose reads fail part-way, made from this process's
// own memory through /proc/self/mem.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "core/count/count.h"
#include "core/count/count_kernels.h"
#include "platform/files.h"

namespace morvane {
namespace {

TEST(CountFileRangeErrorsTest, AReadThatFailsPartWayIsReported) {
  // This process's own memory read through /proc/self/mem is a "file" whose
  // reads fail (EIO) where nothing is mapped: a 1 MiB hole in the middle of
  // a 48 MiB range makes one chunk fail while the other threads count.
  constexpr std::size_t kSize = 48u << 20;
  void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* base = static_cast<std::uint8_t*>(mapped);
  std::memset(base, 'x', kSize);
  ASSERT_EQ(munmap(base + (24u << 20), 1u << 20), 0);
  InputFile memory("/proc/self/mem");
  ASSERT_TRUE(memory.IsOpen());
  const auto start = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(base));
  CountFileOptions options;
  options.threads = 2;
  unsigned used = 0;
  options.threads_used = &used;
  int read_error = 0;
  options.read_error = &read_error;
  ByteCounts counts{};
  EXPECT_FALSE(CountFileRangeWith(memory, start + static_cast<std::int64_t>(kSize), start,
                                  static_cast<std::int64_t>(kSize), counts, options));
  EXPECT_EQ(used, 2u);
  // The failed read's own reason, from whichever thread met it.
  EXPECT_EQ(read_error, EIO);
  // Without the hole the same range counts.
  ByteCounts whole{};
  EXPECT_TRUE(CountFileRangeWith(memory, start + (24 << 20), start, 24 << 20, whole, options));
  EXPECT_EQ(whole['x'], 24u << 20);
  munmap(base, 24u << 20);
  munmap(base + (25u << 20), kSize - (25u << 20));
}

}  // namespace
}  // namespace morvane
