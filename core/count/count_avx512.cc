// AVX-512 bit-plane counting kernel. Compiled for these instructions by
// function attribute only, and called only after a run-time CPU check.
#include <immintrin.h>

#include <cstring>

#include "core/count/count_kernels.h"

#define MORVANE_AVX512_COUNT __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vpopcntdq,gfni")))

namespace morvane {
namespace {

constexpr std::size_t kBlock = 512;  // bytes per bit-plane transposition
constexpr int kBatch = 4;            // blocks whose masks are counted together

// Masks of one block: bit k of high[h] is set when byte k of the block has
// the high nibble h; likewise low[l] for the low nibble.
struct alignas(64) NibbleMasks {
  __m512i high[16];
  __m512i low[16];
};

// Per-lane totals: eight 64-bit partial counts per byte value.
struct alignas(64) LaneTotals {
  std::uint64_t lane[256][8];
};

// Turns the 512 bytes z[0..8) into eight bit planes: bit k of planes[j] is
// bit j of the block's k-th byte, for one fixed order of the bytes that is
// the same in every plane.
MORVANE_AVX512_COUNT inline void BitPlanes(const __m512i (&z)[8], __m512i (&planes)[8]) {
  // With the data as the matrix, the affine transform of the byte 1 << j
  // gathers bit j of the eight bytes of each quadword into byte j.
  const __m512i one_hot = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  // Then byte j of the eight quadwords goes to quadword j.
  const __m512i by_plane = _mm512_set_epi8(
      63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 60, 52, 44, 36, 28,
      20, 12, 4, 59, 51, 43, 35, 27, 19, 11, 3, 58, 50, 42, 34, 26, 18, 10, 2, 57, 49, 41, 33, 25, 17, 9, 1, 56, 48, 40,
      32, 24, 16, 8, 0);
  __m512i u[8];
  for (int i = 0; i < 8; ++i) {
    u[i] = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, by_plane, _mm512_gf2p8affine_epi64_epi8(one_hot, z[i], 0));
  }
  // Quadword j of u[i] is plane j of part i; an 8 x 8 quadword transpose
  // gathers each plane into one register.
  const __m512i even1 = _mm512_set_epi64(14, 6, 12, 4, 10, 2, 8, 0);
  const __m512i odd1 = _mm512_set_epi64(15, 7, 13, 5, 11, 3, 9, 1);
  const __m512i even2 = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const __m512i odd2 = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  const __m512i even4 = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
  const __m512i odd4 = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
  __m512i a[8];
  for (int i = 0; i < 8; i += 2) {
    a[i] = _mm512_permutex2var_epi64(u[i], even1, u[i + 1]);
    a[i + 1] = _mm512_permutex2var_epi64(u[i], odd1, u[i + 1]);
  }
  __m512i b[8];
  for (int i = 0; i < 8; i += 4) {
    b[i] = _mm512_permutex2var_epi64(a[i], even2, a[i + 2]);
    b[i + 2] = _mm512_permutex2var_epi64(a[i], odd2, a[i + 2]);
    b[i + 1] = _mm512_permutex2var_epi64(a[i + 1], even2, a[i + 3]);
    b[i + 3] = _mm512_permutex2var_epi64(a[i + 1], odd2, a[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    planes[i] = _mm512_permutex2var_epi64(b[i], even4, b[i + 4]);
    planes[i + 4] = _mm512_permutex2var_epi64(b[i], odd4, b[i + 4]);
  }
}

// The sixteen masks of the nibble whose bits are the planes p3 (high) .. p0.
MORVANE_AVX512_COUNT inline void NibbleValueMasks(__m512i p3, __m512i p2, __m512i p1, __m512i p0, __m512i (&out)[16]) {
  // Masks of the two high bits: 00, 01, 10, 11.
  const __m512i pair[4] = {
      _mm512_ternarylogic_epi64(p3, p2, p2, 0x01),
      _mm512_ternarylogic_epi64(p3, p2, p2, 0x08),
      _mm512_ternarylogic_epi64(p3, p2, p2, 0x10),
      _mm512_ternarylogic_epi64(p3, p2, p2, 0x80),
  };
  // Each with the two low bits 00, 01, 10, 11: pair & (p1 == x) & (p0 == y).
  for (int g = 0; g < 4; ++g) {
    out[4 * g + 0] = _mm512_ternarylogic_epi64(pair[g], p1, p0, 0x10);
    out[4 * g + 1] = _mm512_ternarylogic_epi64(pair[g], p1, p0, 0x20);
    out[4 * g + 2] = _mm512_ternarylogic_epi64(pair[g], p1, p0, 0x40);
    out[4 * g + 3] = _mm512_ternarylogic_epi64(pair[g], p1, p0, 0x80);
  }
}

MORVANE_AVX512_COUNT inline void BlockMasks(const __m512i (&z)[8], NibbleMasks& masks) {
  __m512i planes[8];
  BitPlanes(z, planes);
  NibbleValueMasks(planes[7], planes[6], planes[5], planes[4], masks.high);
  NibbleValueMasks(planes[3], planes[2], planes[1], planes[0], masks.low);
}

// Adds the counts of a full batch of blocks: value 16 h + l occurs
// popcount(high[h] & low[l]) times in each block.
MORVANE_AVX512_COUNT void CountBatch(const NibbleMasks (&batch)[kBatch], LaneTotals& totals) {
  // Several high nibbles at a time, so that every low mask loaded serves
  // several byte values.
  constexpr int kHighs = 32 / kBatch / 2;
  for (int h = 0; h < 16; h += kHighs) {
    __m512i high[kHighs][kBatch];
    for (int j = 0; j < kHighs; ++j) {
      for (int b = 0; b < kBatch; ++b) high[j][b] = batch[b].high[h + j];
    }
    for (int l = 0; l < 16; ++l) {
      __m512i sum[kHighs];
      for (auto& s : sum) s = _mm512_setzero_si512();
      for (int b = 0; b < kBatch; ++b) {
        const __m512i low = batch[b].low[l];
        for (int j = 0; j < kHighs; ++j) {
          sum[j] = _mm512_add_epi64(sum[j], _mm512_popcnt_epi64(_mm512_and_si512(high[j][b], low)));
        }
      }
      for (int j = 0; j < kHighs; ++j) {
        std::uint64_t* lane = totals.lane[16 * (h + j) + l];
        _mm512_store_si512(lane, _mm512_add_epi64(_mm512_load_si512(lane), sum[j]));
      }
    }
  }
}

// Inputs shorter than this go to the scalar kernel: the batch set-up would
// cost more than it saves.
constexpr std::size_t kMinSize = 8 * kBlock * kBatch;

}  // namespace

bool CpuHasAvx512Counting() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vpopcntdq") &&
         __builtin_cpu_supports("gfni");
}

MORVANE_AVX512_COUNT void CountBytesAvx512(const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  if (size < kMinSize) {
    CountBytesScalar(data, size, counts);
    return;
  }
  LaneTotals totals;
  std::memset(&totals, 0, sizeof totals);
  NibbleMasks batch[kBatch];
  int filled = 0;
  std::size_t i = 0;
  for (; size - i >= kBlock; i += kBlock) {
    const std::uint8_t* p = data + i;
    __m512i z[8];
    for (int k = 0; k < 8; ++k) z[k] = _mm512_loadu_si512(p + 64 * k);
    // A block of one repeated value is counted directly.
    const __m512i first = _mm512_set1_epi8(static_cast<char>(p[0]));
    __m512i differ = _mm512_xor_si512(z[0], first);
    for (int k = 1; k < 8; ++k) differ = _mm512_ternarylogic_epi64(differ, z[k], first, 0xF6);  // d | (z ^ f)
    if (_mm512_test_epi64_mask(differ, differ) == 0) {
      counts[p[0]] += kBlock;
      continue;
    }
    BlockMasks(z, batch[filled]);
    if (++filled == kBatch) {
      CountBatch(batch, totals);
      filled = 0;
    }
  }
  if (filled > 0) {
    // Empty high masks make the unused slots count nothing.
    for (int b = filled; b < kBatch; ++b) {
      for (auto& m : batch[b].high) m = _mm512_setzero_si512();
    }
    CountBatch(batch, totals);
  }
  for (std::size_t v = 0; v < 256; ++v) {
    std::uint64_t sum = 0;
    for (const std::uint64_t lane : totals.lane[v]) sum += lane;
    counts[v] += sum;
  }
  CountBytesScalar(data + i, size - i, counts);
}

}  // namespace morvane
