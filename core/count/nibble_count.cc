// High-nibble counting for the byte-entropy histogram: how many bytes of a
// stretch have each value of their high four bits.
#include <immintrin.h>

#include "core/count/count_kernels.h"

#define MORVANE_AVX512_NIBBLES __attribute__((target("avx512f,avx512bw,avx512bitalg,gfni")))

namespace morvane {

void AddHighNibbleCounts(const std::uint8_t* data, std::size_t size, HighNibbleCounts& nibbles) {
  // Four tables keep neighbouring bytes of one nibble off the same counter.
  std::uint64_t t[4][16] = {};
  std::size_t i = 0;
  for (; size - i >= 4; i += 4) {
    ++t[0][data[i] >> 4];
    ++t[1][data[i + 1] >> 4];
    ++t[2][data[i + 2] >> 4];
    ++t[3][data[i + 3] >> 4];
  }
  for (; i < size; ++i) ++t[0][data[i] >> 4];
  for (std::size_t k = 0; k < 16; ++k) nibbles[k] += t[0][k] + t[1][k] + t[2][k] + t[3][k];
}

bool CpuHasAvx512NibbleCounting() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("gfni");
}

namespace {

// Adds the eight byte lanes j of the eight quadwords of `acc` (each at most
// 255) to nibbles[base + j].
MORVANE_AVX512_NIBBLES inline void AddLanes(__m512i acc, std::size_t base, HighNibbleCounts& nibbles) {
  // Widened to 16 bits, the two quadwords of each 128-bit lane side by
  // side; then the four lanes are folded onto each other.
  const __m512i zero = _mm512_setzero_si512();
  __m512i words = _mm512_add_epi16(_mm512_unpacklo_epi8(acc, zero), _mm512_unpackhi_epi8(acc, zero));
  words = _mm512_add_epi16(words, _mm512_maskz_shuffle_i64x2(0xff, words, words, _MM_SHUFFLE(1, 0, 3, 2)));
  words = _mm512_add_epi16(words, _mm512_maskz_shuffle_i64x2(0xff, words, words, _MM_SHUFFLE(2, 3, 0, 1)));
  alignas(64) std::uint16_t lanes[32];
  _mm512_store_si512(lanes, words);
  for (std::size_t j = 0; j < 8; ++j) nibbles[base + j] += lanes[j];
}

}  // namespace

// Each byte becomes the one-hot byte 1 << (nibble & 7), kept in one of two
// registers by the nibble's top bit. The affine transform with the data as
// the matrix turns each quadword around (byte j then holds bit j of its
// eight bytes), so the population count of byte j is how many of the eight
// bytes had nibble j (or 8 + j). These small counts are summed per lane
// and leave the lanes before they can pass 255.
MORVANE_AVX512_NIBBLES void AddHighNibbleCountsAvx512(const std::uint8_t* data, std::size_t size,
                                                      HighNibbleCounts& nibbles) {
  const __m512i low_four = _mm512_set1_epi8(0x0f);
  const __m512i top_bit = _mm512_set1_epi8(static_cast<char>(0x80));
  // Byte j of each quadword is 1 << j: the rows of the transform, and the
  // table the nibbles look up their one-hot bytes in (nibble n and n + 8
  // both find 1 << (n & 7)).
  const __m512i one_hot = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  // 31 steps of at most 8 each stay below 256.
  constexpr std::size_t kStepsPerFlush = 31;
  std::size_t i = 0;
  while (size - i >= 64) {
    __m512i low_acc = _mm512_setzero_si512();
    __m512i high_acc = _mm512_setzero_si512();
    for (std::size_t step = 0; step < kStepsPerFlush && size - i >= 64; ++step, i += 64) {
      const __m512i x = _mm512_loadu_si512(data + i);
      const __m512i nibble = _mm512_and_si512(_mm512_srli_epi16(x, 4), low_four);
      const __mmask64 high = _mm512_test_epi8_mask(x, top_bit);
      const __m512i low_hot = _mm512_maskz_shuffle_epi8(~high, one_hot, nibble);
      const __m512i high_hot = _mm512_maskz_shuffle_epi8(high, one_hot, nibble);
      low_acc = _mm512_add_epi8(low_acc, _mm512_popcnt_epi8(_mm512_gf2p8affine_epi64_epi8(one_hot, low_hot, 0)));
      high_acc = _mm512_add_epi8(high_acc, _mm512_popcnt_epi8(_mm512_gf2p8affine_epi64_epi8(one_hot, high_hot, 0)));
    }
    AddLanes(low_acc, 0, nibbles);
    AddLanes(high_acc, 8, nibbles);
  }
  if (i < size) AddHighNibbleCounts(data + i, size - i, nibbles);
}

}  // namespace morvane
