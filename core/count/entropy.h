// The Shannon entropy of a byte histogram, a classic feature for telling
// packed or encrypted data from code and text.
#pragma once

#include "core/count/count.h"

namespace morvane {

// -sum(p * log2(p)) over the byte values that occur, p = count / total
// count, in bits per byte (0 to 8). 0 when every count is 0.
double ByteEntropy(const ByteCounts& counts);

}  // namespace morvane
