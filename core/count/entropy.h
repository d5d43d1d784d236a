// The Shannon entropy and the chi-square of a byte histogram, classic features for telling
// packed or encrypted data from code and text.
#pragma once

#include <cstdint>

#include "core/count/count.h"

namespace morvane {

// -sum(p * log2(p)) over the byte values that occur, p = count / total
// count, in bits per byte (0 to 8). 0 when every count is 0.
double ByteEntropy(const ByteCounts& counts);

// The chi-square statistic of the counts against a uniform spread:
// sum((count - total / 256)^2 / (total / 256)) over the 256 values, as
// `ent` prints it. Near 255 for random bytes, far larger for compressed
// data and text. 0 when every count is 0.
double ByteChiSquare(const ByteCounts& counts);
// One term of an entropy sum: p * log2(p) with p = count / total (0 for a
// count of 0). ByteEntropy subtracts these in byte-value order, so a sum
// made of the same terms in the same order is the same double.
double EntropyTerm(std::uint64_t count, std::uint64_t total);

}  // namespace morvane
