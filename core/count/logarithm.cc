#include "core/count/logarithm.h"

#include <bit>
#include <cstdint>
#include <limits>

// x = 2^k * m with m in [sqrt(2)/2, sqrt(2)), and with f = m - 1 and
// s = f / (2 + f):
//
//   ln(m) = ln((1 + s) / (1 - s)) = 2s + s^3 * P(s^2),
//   P(z) = 2/3 + 2z/5 + 2z^2/7 + ...
//
// |s| <= 0.1716, so z = s^2 <= 0.0295 and each term of P is less than 1/33
// of the one before. The result is carried as a pair of doubles (an
// unevaluated sum hi + lo, about 100 bits) and rounded once at the end:
// s is found to full precision from the exact remainder f - s(2 + f),
// the terms that reach the last bits of the result (2s, s^3 * 2/3, k ln 2)
// are formed as pairs, and only the small rest of P in plain doubles
// (less than 1/50 of P, itself at most 1/100 of the result). The error
// before the last rounding is below about 2^-62 of the result, so that
// rounding gives the correctly rounded result but where the exact value
// lies within about a thousandth of an ulp of a halfway point; the error
// stays below 1 ulp in every case.
//
// Only additions, multiplications and divisions of doubles are used,
// which IEEE 754 rounds the same way everywhere; this file is compiled
// without contracting a * b + c into one step (see CMakeLists.txt).

namespace morvane {
namespace {

// hi + lo with |lo| <= half an ulp of hi.
struct Pair {
  double hi = 0.0;
  double lo = 0.0;
};

// a + b exactly, when |a| >= |b| or a is 0.
Pair QuickSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a + b exactly.
Pair ExactSum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}

// a split into two halves of 26 bits each (|a| far below 2^996).
Pair Halves(double a) {
  const double c = 0x1.0000002p27 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly.
Pair ExactProduct(double a, double b) {
  const double p = a * b;
  const Pair x = Halves(a);
  const Pair y = Halves(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

Pair Add(Pair a, Pair b) {
  const Pair s = ExactSum(a.hi, b.hi);
  return QuickSum(s.hi, s.lo + (a.lo + b.lo));
}

Pair Multiply(Pair a, Pair b) {
  Pair p = ExactProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return QuickSum(p.hi, p.lo);
}

constexpr Pair kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr Pair kInvLn2{0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};
constexpr Pair kTwoThirds{0x1.5555555555555p-1, 0x1.5555555555555p-55};

constexpr std::uint64_t kFractionBits = (std::uint64_t{1} << 52) - 1;
// The fraction bits of sqrt(2) = 0x1.6a09e667f3bcdp+0.
constexpr std::uint64_t kSqrt2Fraction = 0x6a09e667f3bcdULL;

// P(z) - 2/3 = 2z/5 + 2z^2/7 + ... + 2z^11/25; what is left out is less
// than 2^-62 of P.
double RestOfP(double z) {
  constexpr double c[] = {2.0 / 5.0,  2.0 / 7.0,  2.0 / 9.0,  2.0 / 11.0, 2.0 / 13.0, 2.0 / 15.0,
                          2.0 / 17.0, 2.0 / 19.0, 2.0 / 21.0, 2.0 / 23.0, 2.0 / 25.0};
  double sum = c[10];
  for (int i = 9; i >= 0; --i) sum = c[i] + z * sum;
  return z * sum;
}

// For a positive, finite x: its exponent k and ln(m).
Pair Reduce(double x, int* k) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  *k = 0;
  if ((bits >> 52) == 0) {
    // Subnormal: made normal by 2^54, which is exact.
    bits = std::bit_cast<std::uint64_t>(x * 0x1p54);
    *k = -54;
  }
  *k += static_cast<int>(bits >> 52) - 1023;
  const std::uint64_t fraction = bits & kFractionBits;
  // m in [1, 2) becomes m / 2 in [sqrt(2)/2, 1) when m >= sqrt(2).
  std::uint64_t exponent = 1023;
  if (fraction >= kSqrt2Fraction) {
    exponent = 1022;
    ++*k;
  }
  const double m = std::bit_cast<double>((exponent << 52) | fraction);
  const double f = m - 1.0;  // exact: m is within a factor of 2 of 1
  if (f == 0.0) return {};
  // s = f / (2 + f) to full precision: s_hi, then the remainder
  // f - s_hi (2 + f) = (f - 2 s_hi) - s_hi f, whose first difference is
  // exact (2 s_hi is within a factor of 2 of f), and so is the second
  // (both are about s f).
  const double divisor = 2.0 + f;
  const double s_hi = f / divisor;
  const Pair s_f = ExactProduct(s_hi, f);
  const double remainder = ((f - 2.0 * s_hi) - s_f.hi) - s_f.lo;
  const Pair s = QuickSum(s_hi, remainder / divisor);
  const Pair z = Multiply(s, s);
  const Pair p = Add(kTwoThirds, Pair{RestOfP(z.hi), 0.0});
  const Pair tail = Multiply(Multiply(s, z), p);
  return Add(Pair{2.0 * s.hi, 2.0 * s.lo}, tail);
}

// The result for x that is not positive and finite, or false.
bool SpecialValue(double x, double* result) {
  if (x != x) {
    *result = x;
  } else if (x < 0.0) {
    *result = std::numeric_limits<double>::quiet_NaN();
  } else if (x == 0.0) {
    *result = -std::numeric_limits<double>::infinity();
  } else if (x == std::numeric_limits<double>::infinity()) {
    *result = x;
  } else {
    return false;
  }
  return true;
}

}  // namespace

double NaturalLog(double x) {
  double special = 0.0;
  if (SpecialValue(x, &special)) return special;
  int k = 0;
  const Pair ln_m = Reduce(x, &k);
  if (k == 0) return ln_m.hi;
  // k ln 2 + ln(m)
  const double kd = static_cast<double>(k);
  Pair k_ln2 = ExactProduct(kd, kLn2.hi);
  k_ln2 = QuickSum(k_ln2.hi, k_ln2.lo + kd * kLn2.lo);
  const Pair sum = Add(k_ln2, ln_m);
  return sum.hi + sum.lo;
}

double BinaryLog(double x) {
  double special = 0.0;
  if (SpecialValue(x, &special)) return special;
  int k = 0;
  const Pair log2_m = Multiply(Reduce(x, &k), kInvLn2);
  // k + log2(m), k exact
  const Pair sum = Add(Pair{static_cast<double>(k), 0.0}, log2_m);
  return sum.hi + sum.lo;
}

}  // namespace morvane
