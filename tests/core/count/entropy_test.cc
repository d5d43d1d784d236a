/*
 * Checks ByteEntropy on hand-built byte counts, exactly where the entropy is a whole number of
 * bits and within bounds elsewhere.
 */
#include "core/count/entropy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

TEST(EntropyTest, KnownDistributions) {
  ByteCounts one_value{};
  one_value['x'] = 12345;
  const double zero = ByteEntropy(one_value);
  EXPECT_EQ(zero, 0.0);
  EXPECT_FALSE(std::signbit(zero));  // written as 0, never as -0

  ByteCounts two_values{};
  two_values[0] = two_values[255] = 7;
  EXPECT_EQ(ByteEntropy(two_values), 1.0);

  ByteCounts uniform{};
  uniform.fill(3);
  EXPECT_EQ(ByteEntropy(uniform), 8.0);

  // H(1/4, 3/4) = 2 - 3/4 log2 3
  ByteCounts skewed{};
  skewed[1] = 1;
  skewed[2] = 3;
  EXPECT_NEAR(ByteEntropy(skewed), 0.8112781244591328, 1e-15);

  // With nothing counted, a plain count / total would be 0 / 0, and NaN fails this comparison.
  EXPECT_EQ(ByteEntropy(ByteCounts{}), 0.0);
}

TEST(EntropyTest, HugeCountsStayInRange) {
  ByteCounts counts{};
  // The single other byte contributes about 62 / 2^62, or 1.3e-17 bits, which must not vanish to
  // 0.
  counts[0] = std::uint64_t{1} << 62;
  counts[1] = 1;
  const double h = ByteEntropy(counts);
  EXPECT_GT(h, 0.0);
  EXPECT_LT(h, 1e-15);
}

}  // namespace
}  // namespace morvane
