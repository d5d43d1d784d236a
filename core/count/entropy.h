// The Shannon entropy of a byte histogram, a classic feature for telling
// packed or encrypted data from code and text.
#pragma once

#include <cstdint>

#include "morvane/analysis.h"  // ByteEntropy, ByteChiSquare

namespace morvane {

// One term of an entropy sum: p * log2(p) with p = count / total (0 for a
// count of 0). ByteEntropy subtracts these in byte-value order, so a sum
// made of the same terms in the same order is the same double.
double EntropyTerm(std::uint64_t count, std::uint64_t total);

}  // namespace morvane
