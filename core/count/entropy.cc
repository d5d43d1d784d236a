/*
 * Reduces 256 byte counts to entropy or to chi-square against equal counts; both sum the table
 * first and return 0 when it is empty, before dividing by the total.
 */
#include "core/count/entropy.h"

#include "core/count/logarithm.h"

namespace morvane {

double EntropyTerm(std::uint64_t count, std::uint64_t total) {
  // The logarithm of 0 is not finite, while p log p tends to 0.
  if (count == 0) return 0.0;
  const double p = static_cast<double>(count) / static_cast<double>(total);
  return p * BinaryLog(p);
}

double ByteEntropy(const ByteCounts& counts) {
  std::uint64_t total = 0;
  for (const std::uint64_t c : counts) total += c;
  if (total == 0) return 0.0;
  // Equal counts have equal terms; small counts, which repeat most, are
  // computed once each.
  constexpr std::uint64_t kRemembered = 256;
  double remembered[kRemembered];
  // One bit per small count marks which entries of the uninitialised `remembered` may be read:
  // count 200 is bit 8 of word 3.
  std::uint64_t known[kRemembered / 64] = {};
  double entropy = 0.0;
  for (const std::uint64_t c : counts) {
    if (c == 0) continue;
    double term;
    if (c < kRemembered) {
      std::uint64_t& word = known[c / 64];
      const std::uint64_t bit = std::uint64_t{1} << (c % 64);
      if ((word & bit) == 0) {
        remembered[c] = EntropyTerm(c, total);
        word |= bit;
      }
      term = remembered[c];
    } else {
      term = EntropyTerm(c, total);
    }
    entropy -= term;
  }
  return entropy;
}

double ByteChiSquare(const ByteCounts& counts) {
  std::uint64_t total = 0;
  for (const std::uint64_t c : counts) total += c;
  if (total == 0) return 0.0;
  // For 256 bytes of one value this is 1, and the sum is 255 * 255 + 255 * 1 = 65280.
  const double expected = static_cast<double>(total) / 256.0;
  double sum = 0.0;
  for (const std::uint64_t c : counts) {
    const double difference = static_cast<double>(c) - expected;
    sum += difference * difference / expected;
  }
  return sum;
}

}  // namespace morvane
