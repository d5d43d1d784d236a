#include "core/count/logarithm.h"

#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace morvane {
namespace {

// How many doubles lie between a and b (both finite, same sign).
std::uint64_t UlpsApart(double a, double b) {
  if (a == b) return 0;  // also +0 against -0
  const auto order = [](double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  const std::int64_t x = order(a);
  const std::int64_t y = order(b);
  return x > y ? static_cast<std::uint64_t>(x - y) : static_cast<std::uint64_t>(y - x);
}

// The arguments a run uses (1 + count, count / total) and doubles from the
// whole positive range, subnormals and the neighbours of 1 included.
std::vector<double> Arguments() {
  std::vector<double> values;
  for (std::uint64_t c = 1; c <= (1u << 18); ++c) values.push_back(static_cast<double>(c));
  for (std::uint64_t c = 1; c <= 4096; ++c) values.push_back(static_cast<double>(c) / 4096.0);
  for (std::uint64_t c = 1; c <= 100000; ++c) values.push_back(static_cast<double>(c) / 100003.0);
  double up = 1.0;
  double down = 1.0;
  for (int i = 0; i < 2000; ++i) {
    up = std::nextafter(up, 2.0);
    down = std::nextafter(down, 0.0);
    values.push_back(up);
    values.push_back(down);
  }
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<std::uint64_t> finite_positive(1, 0x7fefffffffffffffULL);
  std::uniform_real_distribution<double> near_one(0.5, 2.0);
  for (int i = 0; i < 300000; ++i) {
    values.push_back(std::bit_cast<double>(finite_positive(random)));
    values.push_back(near_one(random));
  }
  values.push_back(std::numeric_limits<double>::denorm_min());
  values.push_back(std::numeric_limits<double>::min());
  values.push_back(std::numeric_limits<double>::max());
  values.push_back(std::sqrt(2.0));
  values.push_back(std::nextafter(std::sqrt(2.0), 0.0));
  values.push_back(std::sqrt(0.5));
  return values;
}

TEST(LogarithmTest, WithinOneUlpOfTheSystemLogarithms) {
  std::uint64_t worst_ln = 0;
  std::uint64_t worst_log2 = 0;
  std::uint64_t ln_differs = 0;
  std::uint64_t log2_differs = 0;
  const std::vector<double> values = Arguments();
  for (const double x : values) {
    const std::uint64_t ln = UlpsApart(NaturalLog(x), std::log(x));
    const std::uint64_t log2 = UlpsApart(BinaryLog(x), std::log2(x));
    ASSERT_LE(ln, 1u) << std::hexfloat << "ln(" << x << ") = " << NaturalLog(x) << ", system " << std::log(x);
    ASSERT_LE(log2, 1u) << std::hexfloat << "log2(" << x << ") = " << BinaryLog(x) << ", system "
                        << std::log2(x);
    worst_ln = std::max(worst_ln, ln);
    worst_log2 = std::max(worst_log2, log2);
    ln_differs += ln != 0;
    log2_differs += log2 != 0;
  }
  // How often the last bit differs from this system's library, for the
  // record (where they differ near a halfway point, the library is usually
  // the one that rounded the wrong way).
  std::printf("%zu arguments: ln differs from the system's in %llu, log2 in %llu\n", values.size(),
              static_cast<unsigned long long>(ln_differs), static_cast<unsigned long long>(log2_differs));
}

// Arguments whose logarithm lies very close to halfway between two
// doubles, where a careless evaluation rounds the wrong way; the expected
// values were worked out with 80-digit decimal arithmetic.
TEST(LogarithmTest, RoundsCorrectlyNearHalfway) {
  struct Case {
    double x;
    double ln_or_log2;
    bool binary;
  };
  const Case cases[] = {
      {0x1.35e9a52a7d478p+41, 0x1.c9c32a0dc646cp+4, false},
      {0x1.f048d59194a31p-9, -0x1.64e2f6703789ep+2, false},
      {0x1.d8b1afb5c681ep-169, -0x1.d21d49fb44b7ap+6, false},
      {0x1.53bd8328f4946p+0, 0x1.a2165fdb961dap-2, true},
      {0x1.0b4938813947bp+0, 0x1.fddfebc4d874bp-5, true},
      {0x1.f4d52826dcec8p+0, 0x1.efb5eaaa14cfap-1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.binary ? BinaryLog(c.x) : NaturalLog(c.x), c.ln_or_log2) << std::hexfloat << c.x;
  }
}

TEST(LogarithmTest, ExactValues) {
  EXPECT_EQ(NaturalLog(1.0), 0.0);
  EXPECT_FALSE(std::signbit(NaturalLog(1.0)));
  EXPECT_EQ(BinaryLog(1.0), 0.0);
  EXPECT_FALSE(std::signbit(BinaryLog(1.0)));
  for (int k = -1074; k <= 1023; ++k) {
    ASSERT_EQ(BinaryLog(std::ldexp(1.0, k)), static_cast<double>(k)) << k;
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(NaturalLog(0.0), -inf);
  EXPECT_EQ(BinaryLog(-0.0), -inf);
  EXPECT_EQ(NaturalLog(inf), inf);
  EXPECT_EQ(BinaryLog(inf), inf);
  EXPECT_TRUE(std::isnan(NaturalLog(-1.0)));
  EXPECT_TRUE(std::isnan(BinaryLog(-inf)));
  EXPECT_TRUE(std::isnan(NaturalLog(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace morvane
