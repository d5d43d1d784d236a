// The Shannon entropy of a byte histogram, a classic feature for telling
// packed or encrypted data from code and text.
#pragma once

#include "morvane/analysis.h"  // ByteEntropy

