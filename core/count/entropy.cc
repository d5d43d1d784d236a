#include "core/count/entropy.h"

#include <cmath>

namespace morvane {

double EntropyTerm(std::uint64_t count, std::uint64_t total) {
  if (count == 0) return 0.0;
  const double p = static_cast<double>(count) / static_cast<double>(total);
  return p * std::log2(p);
}

double ByteEntropy(const ByteCounts& counts) {
  std::uint64_t total = 0;
  for (const std::uint64_t c : counts) total += c;
  if (total == 0) return 0.0;
  double entropy = 0.0;
  for (const std::uint64_t c : counts) {
    if (c == 0) continue;
    entropy -= EntropyTerm(c, total);
  }
  return entropy;
}

double ByteChiSquare(const ByteCounts& counts) {
  std::uint64_t total = 0;
  for (const std::uint64_t c : counts) total += c;
  if (total == 0) return 0.0;
  const double expected = static_cast<double>(total) / 256.0;
  double sum = 0.0;
  for (const std::uint64_t c : counts) {
    const double difference = static_cast<double>(c) - expected;
    sum += difference * difference / expected;
  }
  return sum;
}

}  // namespace morvane
