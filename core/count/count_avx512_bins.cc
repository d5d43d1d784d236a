// AVX-512 counting kernel with four bins and one-hot counters. Compiled for
// these instructions by function attribute only, and called only after a
// run-time CPU check.
//
// Every byte goes to one of four bins by its two high bits, so the six low
// bits left are a position in a 64-bit lane. A byte turns into the lane
// 1 << value (a one-hot shift), and the one-hot lanes of a bin are summed
// bit-sliced: counter plane i holds bit i of the count of every (lane,
// value) pair, and full adders (two three-input logic operations each) add
// two lanes at a time. Only once per round of 512 bin bytes does a carry of
// weight 64 leave the planes; it is turned into per-value counts with a byte
// shuffle, an 8 x 8 bit transposition and a byte population count. The
// planes themselves are read out once, at the end.
#include <immintrin.h>

#include <cstring>

#include "core/count/count_kernels.h"

#define MORVANE_AVX512_BINS \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx512vpopcntdq,avx512bitalg,gfni,popcnt")))

namespace morvane {
namespace {

constexpr std::size_t kBlock = 512;  // input bytes distributed between two drains
constexpr std::size_t kRound = 512;  // bin bytes counted per round: eight steps of 64
constexpr std::size_t kRing = 2048;  // bytes of a bin's ring buffer
// One block's stores may run past the ring by a block and one vector; they
// are moved to the ring's start before the bin is read.
constexpr std::size_t kSpill = kBlock + 64;
// Fills the unused end of a bin's last round: a shift by 64 gives an empty
// lane, so it counts nothing.
constexpr std::uint8_t kNothing = 64;
// A round adds at most 8 to each byte of `sixty_fours` (one bit per lane);
// it is moved into the 64-bit totals before it could pass 255.
constexpr unsigned kRoundsPerWiden = 255 / 8;

static_assert(kRing % kRound == 0 && (kRing & (kRing - 1)) == 0);
// Unread bytes stay below kRound after a drain, and a block adds at most
// kBlock; with a vector of slack the stores never reach unread bytes.
static_assert(kRound + kBlock + 64 <= kRing);

struct alignas(64) Bin {
  __m512i plane[6];     // bit-sliced counts of weights 1, 2, 4, 8, 16, 32
  __m512i sixty_fours;  // byte v: count of value v in units of 64
  std::size_t write;    // ring offset of the next byte; may run into the spill
  std::size_t read;     // ring offset of the next round, a multiple of kRound
  unsigned rounds;      // rounds since `sixty_fours` was last widened
  alignas(64) std::uint8_t ring[kRing + kSpill];
};

// sum, carry = sum + a + b.
MORVANE_AVX512_BINS inline __m512i FullAdd(__m512i& sum, __m512i a, __m512i b) {
  const __m512i carry = _mm512_ternarylogic_epi64(sum, a, b, 0xE8);  // majority
  sum = _mm512_ternarylogic_epi64(sum, a, b, 0x96);                  // odd parity
  return carry;
}

// The write masks of the intrinsics used: every element. (The unmasked
// forms of some intrinsics trip GCC's uninitialised-value warning.)
constexpr __mmask8 kAll8 = 0xff;
constexpr __mmask64 kAll64 = ~__mmask64{0};

// For each 64-bit lane of `values` (eight 6-bit values), the lane
// 1 << (byte k of the lane).
template <int k>
MORVANE_AVX512_BINS inline __m512i OneHot(__m512i values) {
  const __m512i one = _mm512_set1_epi64(1);
  __m512i count;
  if constexpr (k == 0) {
    count = _mm512_and_si512(values, _mm512_set1_epi64(0xff));
  } else if constexpr (k == 7) {
    count = _mm512_maskz_srli_epi64(kAll8, values, 56);
  } else {
    // Byte k of each lane moved to its lowest byte, the others cleared.
    constexpr long long kLow = static_cast<long long>(0x8080808080808000ull | k);
    constexpr long long kHigh = static_cast<long long>(0x8080808080808000ull | (8 + k));
    count = _mm512_shuffle_epi8(values, _mm512_set_epi64(kHigh, kLow, kHigh, kLow, kHigh, kLow, kHigh, kLow));
  }
  return _mm512_maskz_sllv_epi64(kAll8, one, count);
}

// Adds 64 bin bytes to the planes of weights 1, 2 and 4; returns the carry
// of weight 8.
MORVANE_AVX512_BINS inline __m512i Step(const std::uint8_t* p, __m512i& w1, __m512i& w2, __m512i& w4) {
  const __m512i v = _mm512_loadu_si512(p);
  const __m512i t0 = FullAdd(w1, OneHot<0>(v), OneHot<1>(v));
  const __m512i t1 = FullAdd(w1, OneHot<2>(v), OneHot<3>(v));
  const __m512i u0 = FullAdd(w2, t0, t1);
  const __m512i t2 = FullAdd(w1, OneHot<4>(v), OneHot<5>(v));
  const __m512i t3 = FullAdd(w1, OneHot<6>(v), OneHot<7>(v));
  const __m512i u1 = FullAdd(w2, t2, t3);
  return FullAdd(w4, u0, u1);
}

// Byte v (v = 8 m + j) of the result: how many of the eight lanes have bit
// v set.
MORVANE_AVX512_BINS inline __m512i LaneCounts(__m512i plane) {
  // Byte m of every lane gathered into lane m: byte 8 m + l = byte 8 l + m.
  const __m512i by_byte = _mm512_set_epi8(
      63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 60, 52, 44, 36, 28,
      20, 12, 4, 59, 51, 43, 35, 27, 19, 11, 3, 58, 50, 42, 34, 26, 18, 10, 2, 57, 49, 41, 33, 25, 17, 9, 1, 56, 48, 40,
      32, 24, 16, 8, 0);
  // With the lane as the matrix, the affine transform of the byte 1 << j
  // gathers bit j of the lane's eight bytes into byte j.
  const __m512i one_hot = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  const __m512i gathered = _mm512_maskz_permutexvar_epi8(kAll64, by_byte, plane);
  return _mm512_popcnt_epi8(_mm512_gf2p8affine_epi64_epi8(one_hot, gathered, 0));
}

// Per-value counts of planes of weights 1, 2 and 4 (relative to the first).
MORVANE_AVX512_BINS inline __m512i WeighThree(__m512i w1, __m512i w2, __m512i w4) {
  const __m512i upper = _mm512_add_epi8(LaneCounts(w2), _mm512_add_epi8(LaneCounts(w4), LaneCounts(w4)));
  return _mm512_add_epi8(LaneCounts(w1), _mm512_add_epi8(upper, upper));
}

// Counts the 512 bytes at `p` (values below 64, or kNothing) into the bin.
MORVANE_AVX512_BINS void Round(Bin& bin, const std::uint8_t* p, ByteCounts& counts, std::size_t base) {
  __m512i w1 = bin.plane[0], w2 = bin.plane[1], w4 = bin.plane[2];
  __m512i w8 = bin.plane[3], w16 = bin.plane[4], w32 = bin.plane[5];
  __m512i c8a = Step(p, w1, w2, w4);
  __m512i c8b = Step(p + 64, w1, w2, w4);
  const __m512i c16a = FullAdd(w8, c8a, c8b);
  c8a = Step(p + 128, w1, w2, w4);
  c8b = Step(p + 192, w1, w2, w4);
  const __m512i c16b = FullAdd(w8, c8a, c8b);
  const __m512i c32a = FullAdd(w16, c16a, c16b);
  c8a = Step(p + 256, w1, w2, w4);
  c8b = Step(p + 320, w1, w2, w4);
  const __m512i c16c = FullAdd(w8, c8a, c8b);
  c8a = Step(p + 384, w1, w2, w4);
  c8b = Step(p + 448, w1, w2, w4);
  const __m512i c16d = FullAdd(w8, c8a, c8b);
  const __m512i c32b = FullAdd(w16, c16c, c16d);
  const __m512i c64 = FullAdd(w32, c32a, c32b);
  bin.plane[0] = w1;
  bin.plane[1] = w2;
  bin.plane[2] = w4;
  bin.plane[3] = w8;
  bin.plane[4] = w16;
  bin.plane[5] = w32;
  bin.sixty_fours = _mm512_add_epi8(bin.sixty_fours, LaneCounts(c64));
  if (++bin.rounds == kRoundsPerWiden) {
    std::uint8_t units[64];
    _mm512_storeu_si512(units, bin.sixty_fours);
    for (std::size_t v = 0; v < 64; ++v) counts[base + v] += std::uint64_t{units[v]} * 64;
    bin.sixty_fours = _mm512_setzero_si512();
    bin.rounds = 0;
  }
}

// Appends the bytes of `v` selected by `valid` to the rings, as their six
// low bits, and advances the write offsets.
MORVANE_AVX512_BINS inline void Distribute(std::uint8_t* const (&ring)[4], std::size_t (&write)[4], __m512i v,
                                           __mmask64 valid) {
  const __m512i low = _mm512_and_si512(v, _mm512_set1_epi8(63));
  const __mmask64 bit7 = _mm512_movepi8_mask(v);
  const __mmask64 bit6 = _mm512_test_epi8_mask(v, _mm512_set1_epi8(0x40));
  const __mmask64 in[4] = {
      _kandn_mask64(_kor_mask64(bit7, bit6), valid),
      _kandn_mask64(bit7, bit6),
      _kandn_mask64(bit6, bit7),
      _kand_mask64(bit7, bit6),
  };
  for (int b = 0; b < 4; ++b) {
    // Merged into `low` rather than zeroed: the zeroing form waits for the
    // previous value of its destination register on some CPUs, which chains
    // every compression to the one before. The bytes past the selected ones
    // are never counted either way.
    _mm512_storeu_si512(ring[b] + write[b], _mm512_mask_compress_epi8(low, in[b], low));
    write[b] += static_cast<std::size_t>(__builtin_popcountll(in[b]));
  }
}

// After a block: moves stores past the ring to its start, and counts a round
// when one is complete.
MORVANE_AVX512_BINS inline void Drain(Bin (&bins)[4], ByteCounts& counts) {
  for (std::size_t b = 0; b < 4; ++b) {
    Bin& bin = bins[b];
    if (bin.write >= kRing) {
      for (std::size_t i = kRing; i < bin.write; i += 64) {
        _mm512_storeu_si512(bin.ring + (i - kRing), _mm512_loadu_si512(bin.ring + i));
      }
      bin.write -= kRing;
    }
    if (((bin.write - bin.read) & (kRing - 1)) >= kRound) {
      Round(bin, bin.ring + bin.read, counts, 64 * b);
      bin.read = (bin.read + kRound) & (kRing - 1);
    }
  }
}


}  // namespace

bool CpuHasAvx512BinCounting() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx512bitalg") &&
         __builtin_cpu_supports("gfni") && __builtin_cpu_supports("popcnt");
}

MORVANE_AVX512_BINS void CountBytesAvx512Bins(const std::uint8_t* data, std::size_t size, ByteCounts& counts) {
  if (size < kAvx512BinsMinSize) {
    CountBytesScalar(data, size, counts);
    return;
  }
  Bin bins[4];
  for (Bin& bin : bins) {
    for (__m512i& plane : bin.plane) plane = _mm512_setzero_si512();
    bin.sixty_fours = _mm512_setzero_si512();
    bin.write = bin.read = 0;
    bin.rounds = 0;
  }
  const __mmask64 all = kAll64;
  std::uint8_t* const ring[4] = {bins[0].ring, bins[1].ring, bins[2].ring, bins[3].ring};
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
    std::size_t write[4] = {bins[0].write, bins[1].write, bins[2].write, bins[3].write};
    for (int k = 0; k < 8; ++k) Distribute(ring, write, z[k], all);
    for (int b = 0; b < 4; ++b) bins[b].write = write[b];
    Drain(bins, counts);
  }
  // The tail, less than a block, in vectors; the last one masked.
  std::size_t write[4] = {bins[0].write, bins[1].write, bins[2].write, bins[3].write};
  for (; i < size; i += 64) {
    const std::size_t n = size - i < 64 ? size - i : 64;
    const __mmask64 valid = n == 64 ? all : (__mmask64{1} << n) - 1;
    Distribute(ring, write, _mm512_maskz_loadu_epi8(valid, data + i), valid);
  }
  for (int b = 0; b < 4; ++b) bins[b].write = write[b];
  Drain(bins, counts);
  for (std::size_t b = 0; b < 4; ++b) {
    Bin& bin = bins[b];
    // Less than a round is left, at [read, write) without wrapping.
    if (bin.write != bin.read) {
      std::memset(bin.ring + bin.write, kNothing, bin.read + kRound - bin.write);
      Round(bin, bin.ring + bin.read, counts, 64 * b);
    }
    std::uint8_t low[64], high[64], units[64];
    // Weights 1, 2, 4 and 8, 16, 32 each fit a byte (at most 8 * 7).
    _mm512_storeu_si512(low, WeighThree(bin.plane[0], bin.plane[1], bin.plane[2]));
    _mm512_storeu_si512(high, WeighThree(bin.plane[3], bin.plane[4], bin.plane[5]));
    _mm512_storeu_si512(units, bin.sixty_fours);
    for (std::size_t v = 0; v < 64; ++v) {
      counts[64 * b + v] += std::uint64_t{low[v]} + 8 * std::uint64_t{high[v]} + 64 * std::uint64_t{units[v]};
    }
  }
}

}  // namespace morvane
