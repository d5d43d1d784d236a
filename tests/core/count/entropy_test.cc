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

  EXPECT_EQ(ByteEntropy(ByteCounts{}), 0.0);
}

TEST(EntropyTest, HugeCountsStayInRange) {
  ByteCounts counts{};
  counts[0] = std::uint64_t{1} << 62;
  counts[1] = 1;
  const double h = ByteEntropy(counts);
  EXPECT_GT(h, 0.0);
  EXPECT_LT(h, 1e-15);
}

// The values `ent` prints: 0 for a uniform spread, 255 x n for a single
// value, 256 x sum(c^2) / n - n in general.
TEST(ChiSquareTest, KnownDistributions) {
  ByteCounts uniform{};
  uniform.fill(3);
  ByteCounts one_value{};
  one_value['x'] = 1000;
  ByteCounts skewed{};  // 256 x (1 + 9) / 4 - 4
  skewed[1] = 1;
  skewed[2] = 3;
  ByteCounts half{};  // every even value twice: 256 x 512 / 256 - 256
  for (std::size_t v = 0; v < 256; v += 2) half[v] = 2;
  const struct {
    const ByteCounts& counts;
    double chi_square;
  } cases[] = {{uniform, 0.0}, {one_value, 255000.0}, {skewed, 636.0}, {half, 256.0}, {ByteCounts{}, 0.0}};
  for (const auto& c : cases) EXPECT_NEAR(ByteChiSquare(c.counts), c.chi_square, 1e-9 * (1 + c.chi_square));
}

}  // namespace
}  // namespace morvane
