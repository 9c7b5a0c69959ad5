#include "field_passes.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/convert.h"

// TRELVASH_NO_VECTOR_CODE builds the plain loops that other processors run, on x86 too.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TRELVASH_NO_VECTOR_CODE)
#define TRELVASH_X86_VECTORS 1
#include <immintrin.h>
#else
#define TRELVASH_X86_VECTORS 0
#endif

// WebAssembly built with its 128-bit SIMD (-msimd128, as the WebAssembly builds are) and
// 64-bit ARM run the passes in the compiler's generic vectors of four 32-bit lanes, which it
// maps onto their vector instructions; the two operations those vectors lack (whether any
// lane is set, a look-up of bytes in a table held in registers) come from each one's
// intrinsics.
#if !TRELVASH_X86_VECTORS && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__wasm_simd128__) || defined(__aarch64__)) && !defined(TRELVASH_NO_VECTOR_CODE)
#define TRELVASH_LANE_VECTORS 1
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#else
#include <arm_neon.h>
#endif
#else
#define TRELVASH_LANE_VECTORS 0
#endif

namespace trelvash::passes {

namespace {

// Round(sum / 8), halves to the even neighbour, in whole numbers: the same as rounding the
// exact extended-precision quotient. Adding 3, plus 1 when the quotient's floor is odd, lifts
// exactly the remainders above 4, and 4 itself on an odd floor, to the next multiple of 8.
template <class T>
T RoundEighth(T sum) {
  return (sum + 3 + ((sum >> 3) & 1)) >> 3;
}

// TExtended keeps the 80-bit format in 16 bytes (significand, then sign and exponent, then
// zero padding), whether the processor or our own code does its arithmetic.
constexpr bool kX87Layout = sizeof(TExtended) == 16;

// Stores a whole number as an extended-precision real. On x86 the 80-bit format is built
// with integer operations (a normalised 64-bit significand and a biased exponent), which is
// several times quicker than the x87 conversion and store and gives the same value.
inline void StoreWhole(TExtended* to, std::int64_t value) {
  if constexpr (TRELVASH_X86_VECTORS && kX87Layout) {
    std::uint64_t significand = 0;
    std::uint64_t signAndExponent = 0;
    if (value != 0) {
      const std::uint64_t magnitude =
          value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
      const int shift = std::countl_zero(magnitude);
      significand = magnitude << shift;
      signAndExponent = static_cast<std::uint64_t>(16383 + 63 - shift) | (value < 0 ? 0x8000u : 0u);
    }
    auto* bytes = reinterpret_cast<unsigned char*>(to);
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &signAndExponent, 8);  // exponent, sign and the unused padding
  } else {
    *to = TExtended(value);
  }
}

// The exact sum of the eight toroidal neighbours of column x, for any marks.
inline std::int64_t WrappedSum(const std::int32_t* up, const std::int32_t* mid,
                               const std::int32_t* down, std::int32_t x, std::int32_t cols) {
  const std::int32_t l = x == 0 ? cols - 1 : x - 1;
  const std::int32_t r = x == cols - 1 ? 0 : x + 1;
  return std::int64_t{up[l]} + up[x] + up[r] + mid[l] + mid[r] + down[l] + down[x] + down[r];
}

inline void DiffuseCell(std::int32_t* out, TExtended* sums, std::int32_t x, std::int64_t sum,
                        const TKeptTable& table) {
  if (sums) StoreWhole(sums + x, sum);
  out[x] = table.Kept(RoundEighth(sum));
}

#if TRELVASH_X86_VECTORS

std::atomic<bool> limitToBase{false};

bool UseAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && !limitToBase.load(std::memory_order_relaxed);
}

// --- SSE2, which every x86-64 processor has ----------------------------------------------

// StoreWhole for four whole numbers 0..2^31 - 1: each becomes a double exactly, and a
// double's significand and exponent are those of the 80-bit format, re-biased and with the
// leading bit made explicit.
inline void StoreWholeFour(TExtended* to, __m128i values) {
  if constexpr (kX87Layout) {
    const __m128i fraction = _mm_set1_epi64x(0x000FFFFFFFFFFFFFll);
    const __m128i leading = _mm_set1_epi64x(0x0010000000000000ll);
    const __m128i rebias = _mm_set1_epi64x(16383 - 1023);
    // Zero has no leading bit: its lanes are masked to all-zero words below.
    const __m128i zero = _mm_cmpeq_epi32(values, _mm_setzero_si128());
    // The four numbers as two pairs of doubles (exact: each is below 2^31).
    const __m128d pairs[2] = {_mm_cvtepi32_pd(values),
                              _mm_cvtepi32_pd(_mm_shuffle_epi32(values, 0x0E))};
    const __m128i zeroPairs[2] = {_mm_unpacklo_epi32(zero, zero), _mm_unpackhi_epi32(zero, zero)};
    for (int k = 0; k < 2; ++k) {
      const __m128i bits = _mm_castpd_si128(pairs[k]);
      // Significand: the 52 fraction bits with the leading 1 made explicit, moved up to
      // fill 64 bits.
      const __m128i significand = _mm_andnot_si128(
          zeroPairs[k], _mm_slli_epi64(_mm_or_si128(_mm_and_si128(bits, fraction), leading), 11));
      // Exponent: re-biased from 1023 to 16383; the sign is 0.
      const __m128i exponent =
          _mm_andnot_si128(zeroPairs[k], _mm_add_epi64(_mm_srli_epi64(bits, 52), rebias));
      // Each 16-byte real: significand in the low 8 bytes, exponent (and padding) above.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k),
                       _mm_unpacklo_epi64(significand, exponent));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k + 1),
                       _mm_unpackhi_epi64(significand, exponent));
    }
  } else {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), values);
    for (int i = 0; i < 4; ++i) StoreWhole(to + i, lanes[i]);
  }
}

std::uint32_t EvaporateSse2(std::int32_t* marks, std::size_t n, std::int32_t evapStep,
                            bool diffuseOn, std::size_t& i) {
  const __m128i limit = _mm_set1_epi32(evapStep + 2);
  const __m128i step = _mm_set1_epi32(evapStep);
  __m128i counts = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    auto* at = reinterpret_cast<__m128i*>(marks + i);
    const __m128i m = _mm_loadu_si128(at);
    // Marked: above evapStep + 2 (signed, so marks below 0 never count).
    const __m128i above = _mm_cmpgt_epi32(m, limit);  // all ones where counted
    // Count: subtracting -1 adds one per marked lane.
    counts = _mm_sub_epi32(counts, above);
    // Evaporate the marked lanes only; write back only where a lane changed.
    if (!diffuseOn && _mm_movemask_epi8(above) != 0) {
      _mm_storeu_si128(at, _mm_sub_epi32(m, _mm_and_si128(above, step)));
    }
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

std::uint32_t CopySse2(const std::int32_t* from, std::int32_t* to, std::int32_t n,
                       std::int32_t& i) {
  __m128i any = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    // Or the bits of every mark together: below kNarrowLimit only if each mark is
    // (a mark below 0 sets the top bit).
    any = _mm_or_si128(any, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), any);
  return lanes[0] | lanes[1] | lanes[2] | lanes[3];
}

// The inner columns x, x + 4, ... of a narrow row: every sum below 2^30, so 32-bit lanes
// hold it exactly. Returns the first column not done.
// When `copy` is not null, the marks of `down` are copied there as they are read, and their
// bits are or-ed into `any`.
std::int32_t DiffuseInnerSse2(const std::int32_t* up, const std::int32_t* mid,
                              const std::int32_t* down, std::int32_t* copy, std::uint32_t& any,
                              std::int32_t* out, TExtended* sums, std::int32_t cols,
                              const TKeptTable& table, std::int32_t x) {
  __m128i anyBits = _mm_setzero_si128();
  const auto load = [](const std::int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i three = _mm_set1_epi32(3);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i lastOne = _mm_set1_epi32(table.Ones() - 1);  // -1 when none keeps 1
  const __m128i lastInTable = _mm_set1_epi32(TKeptTable::kSize - 1);
  const std::int32_t* const kept = table.Data();
  for (; x + 4 <= cols - 1; x += 4) {
    // Copy the row below on the way, for the next row, and note whether it is narrow.
    const __m128i below = load(down + x);
    if (copy) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + x), below);
      anyBits = _mm_or_si128(anyBits, below);
    }
    // Neighbour sums of columns x..x+3: the eight shifted loads added in a tree.
    const __m128i s =
        _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(load(up + x - 1), load(up + x)),
                                    _mm_add_epi32(load(up + x + 1), load(mid + x - 1))),
                      _mm_add_epi32(_mm_add_epi32(load(mid + x + 1), load(down + x - 1)),
                                    _mm_add_epi32(below, load(down + x + 1))));
    // Averages: Round(s / 8), halves to even, as RoundEighth.
    const __m128i a = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(s, three), _mm_and_si128(_mm_srli_epi32(s, 3), one)), 3);
    // Keep the sums as extended reals where the world asks for them.
    if (sums) StoreWholeFour(sums + x, s);
    // New marks from the table of kept marks: all 1 when no average keeps more, from
    // the table for averages below 2^16, lane by lane beyond it.
    auto* to = reinterpret_cast<__m128i*>(out + x);
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(a, lastOne)) == 0) {
      _mm_storeu_si128(to, one);
    } else if (_mm_movemask_epi8(_mm_cmpgt_epi32(a, lastInTable)) == 0) {
      // Every average below 2^16: the lanes' low halves are the whole averages.
      _mm_storeu_si128(
          to, _mm_setr_epi32(kept[_mm_extract_epi16(a, 0)], kept[_mm_extract_epi16(a, 2)],
                             kept[_mm_extract_epi16(a, 4)], kept[_mm_extract_epi16(a, 6)]));
    } else {
      alignas(16) std::int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a);
      for (int i = 0; i < 4; ++i) out[x + i] = table.Kept(lanes[i]);
    }
  }
  alignas(16) std::uint32_t lanes[4];
  // Whether the copied part of the row below was narrow.
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), anyBits);
  any |= lanes[0] | lanes[1] | lanes[2] | lanes[3];
  return x;
}

// --- AVX2, where the processor has it --------------------------------------------------------

// Aligned to a cache line, so that where its loop falls does not move with unrelated code
// elsewhere in the program: 16 bytes one way, and a step without diffusion on the 404 x 404
// grid, nearly all of it this loop, took a tenth longer.
__attribute__((target("avx2"), aligned(64))) std::uint32_t EvaporateAvx2(
    std::int32_t* marks, std::size_t n, std::int32_t evapStep, bool diffuseOn, std::size_t& i) {
  const __m256i limit = _mm256_set1_epi32(evapStep + 2);
  const __m256i step = _mm256_set1_epi32(evapStep);
  __m256i counts0 = _mm256_setzero_si256();
  __m256i counts1 = _mm256_setzero_si256();
  // Sixteen marks a round in two registers, so that two compares run side by side;
  // each step as in EvaporateSse2.
  for (; i + 16 <= n; i += 16) {
    auto* at0 = reinterpret_cast<__m256i*>(marks + i);
    auto* at1 = reinterpret_cast<__m256i*>(marks + i + 8);
    const __m256i m0 = _mm256_loadu_si256(at0);
    const __m256i m1 = _mm256_loadu_si256(at1);
    const __m256i above0 = _mm256_cmpgt_epi32(m0, limit);
    const __m256i above1 = _mm256_cmpgt_epi32(m1, limit);
    counts0 = _mm256_sub_epi32(counts0, above0);
    counts1 = _mm256_sub_epi32(counts1, above1);
    // Evaporate and write back only where a lane of the sixteen is marked.
    if (!diffuseOn &&
        !_mm256_testz_si256(_mm256_or_si256(above0, above1), _mm256_or_si256(above0, above1))) {
      _mm256_storeu_si256(at0, _mm256_sub_epi32(m0, _mm256_and_si256(above0, step)));
      _mm256_storeu_si256(at1, _mm256_sub_epi32(m1, _mm256_and_si256(above1, step)));
    }
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi32(counts0, counts1));
  std::uint32_t count = 0;
  for (std::uint32_t lane : lanes) count += lane;
  return count;
}

__attribute__((target("avx2"))) std::uint32_t CopyAvx2(const std::int32_t* from, std::int32_t* to,
                                                       std::int32_t n, std::int32_t& i) {
  __m256i any = _mm256_setzero_si256();
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    // Copy, and or the bits together to tell whether every mark is narrow.
    any = _mm256_or_si256(any, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), v);
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), any);
  std::uint32_t all = 0;
  for (std::uint32_t lane : lanes) all |= lane;
  return all;
}

// StoreWholeFour for eight whole numbers 0..2^31 - 1, four to a register.
__attribute__((target("avx2"))) inline void StoreWholeEight(TExtended* to, __m256i values) {
  if constexpr (kX87Layout) {
    const __m256i fraction = _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll);
    const __m256i leading = _mm256_set1_epi64x(0x0010000000000000ll);
    const __m256i rebias = _mm256_set1_epi64x(16383 - 1023);
    const __m128i halves[2] = {_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1)};
    for (int k = 0; k < 2; ++k) {
      // Four numbers as doubles (exact), and which of them are 0 (no leading bit); then
      // significand and re-biased exponent as in StoreWholeFour.
      const __m256i bits = _mm256_castpd_si256(_mm256_cvtepi32_pd(halves[k]));
      const __m256i zero = _mm256_cmpeq_epi64(bits, _mm256_setzero_si256());
      const __m256i significand = _mm256_andnot_si256(
          zero, _mm256_slli_epi64(_mm256_or_si256(_mm256_and_si256(bits, fraction), leading), 11));
      const __m256i exponent =
          _mm256_andnot_si256(zero, _mm256_add_epi64(_mm256_srli_epi64(bits, 52), rebias));
      // Within each 128-bit lane: (significand, exponent) of the first and of the second
      // number; then the four 16-byte reals in order.
      const __m256i first = _mm256_unpacklo_epi64(significand, exponent);
      const __m256i second = _mm256_unpackhi_epi64(significand, exponent);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * k),
                          _mm256_permute2x128_si256(first, second, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * k + 2),
                          _mm256_permute2x128_si256(first, second, 0x31));
    }
  } else {
    StoreWholeFour(to, _mm256_castsi256_si128(values));
    StoreWholeFour(to + 4, _mm256_extracti128_si256(values, 1));
  }
}

#define TRELVASH_LOAD256(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))

// As DiffuseInnerSse2, eight columns at a time, the table read by gathers.
__attribute__((target("avx2"))) std::int32_t DiffuseInnerAvx2(
    const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, std::int32_t* copy,
    std::uint32_t& any, std::int32_t* out, TExtended* sums, std::int32_t cols,
    const TKeptTable& table, std::int32_t x) {
  __m256i anyBits = _mm256_setzero_si256();
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i lastOne = _mm256_set1_epi32(table.Ones() - 1);
  const __m256i lastInTable = _mm256_set1_epi32(TKeptTable::kSize - 1);
  const __m256i lastInRegisters = _mm256_set1_epi32(15);
  const __m256i seven = _mm256_set1_epi32(7);
  const int* const kept = table.Data();
  // The marks kept by the averages 0..15, in two registers: a field at rest has small
  // averages almost everywhere, and a permute is much cheaper than a gather.
  const __m256i keptLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept));
  const __m256i keptHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept + 8));
  for (; x + 8 <= cols - 1; x += 8) {
    // Copy the row below on the way, for the next row, and note whether it is narrow.
    const __m256i below = TRELVASH_LOAD256(down + x);
    if (copy) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + x), below);
      anyBits = _mm256_or_si256(anyBits, below);
    }
    // Neighbour sums of columns x..x+7: the eight shifted loads added in a tree.
    const __m256i s = _mm256_add_epi32(
        _mm256_add_epi32(
            _mm256_add_epi32(TRELVASH_LOAD256(up + x - 1), TRELVASH_LOAD256(up + x)),
            _mm256_add_epi32(TRELVASH_LOAD256(up + x + 1), TRELVASH_LOAD256(mid + x - 1))),
        _mm256_add_epi32(
            _mm256_add_epi32(TRELVASH_LOAD256(mid + x + 1), TRELVASH_LOAD256(down + x - 1)),
            _mm256_add_epi32(below, TRELVASH_LOAD256(down + x + 1))));
    // Averages: Round(s / 8), halves to even, as RoundEighth.
    const __m256i a =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(s, three),
                                           _mm256_and_si256(_mm256_srli_epi32(s, 3), one)),
                          3);
    // Keep the sums as extended reals where the world asks for them.
    if (sums) StoreWholeEight(sums + x, s);
    // New marks, the cheapest way the averages allow: all 1; from the two registers for
    // averages up to 15; gathered from the table below its size; lane by lane beyond.
    auto* to = reinterpret_cast<__m256i*>(out + x);
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(a, lastOne)) == 0) {
      _mm256_storeu_si256(to, one);
    } else if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(a, lastInRegisters)) == 0) {
      // The permutes use the low three bits of each average; the blend picks the high
      // register for averages 8..15.
      _mm256_storeu_si256(to, _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(keptLow, a),
                                                 _mm256_permutevar8x32_epi32(keptHigh, a),
                                                 _mm256_cmpgt_epi32(a, seven)));
    } else if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(a, lastInTable)) == 0) {
      _mm256_storeu_si256(to, _mm256_i32gather_epi32(kept, a, 4));
    } else {
      alignas(32) std::int32_t lanes[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a);
      for (int i = 0; i < 8; ++i) out[x + i] = table.Kept(lanes[i]);
    }
  }
  alignas(32) std::uint32_t lanes[8];
  // Whether the copied part of the row below was narrow.
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), anyBits);
  for (std::uint32_t lane : lanes) any |= lane;
  return x;
}

#undef TRELVASH_LOAD256

#endif  // TRELVASH_X86_VECTORS

#if TRELVASH_LANE_VECTORS

// --- four lanes in the compiler's vectors (WebAssembly SIMD, ARM NEON) ------------------------

using TLanes = std::int32_t __attribute__((vector_size(16)));
using TWordLanes = std::uint32_t __attribute__((vector_size(16)));
using TByteLanes = std::uint8_t __attribute__((vector_size(16)));
using TPairLanes = std::uint64_t __attribute__((vector_size(16)));
using TDoubleLanes = double __attribute__((vector_size(16)));

template <class V>
inline V LoadLanes(const void* from) {
  V v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

template <class V>
inline void StoreLanes(void* to, const V& v) {
  std::memcpy(to, &v, sizeof v);
}

inline TLanes Splat(std::int32_t value) {
  return TLanes{value, value, value, value};
}

// Whether any lane of a comparison's result (each lane all ones or all zeros) is set.
inline bool AnyLane(TLanes mask) {
#if defined(__wasm_simd128__)
  return wasm_v128_any_true(reinterpret_cast<v128_t>(mask));
#else
  return vmaxvq_u32(reinterpret_cast<uint32x4_t>(mask)) != 0;
#endif
}

// The marks kept by averages 0..31, lane by lane, from the table's first 32 kept marks as
// bytes in two registers (TKeptTable::SmallBytes). Every lane of `averages` must lie in
// 0..31. Each lane's index is its average in the low byte and 0x80 in the three above;
// both look-ups give 0 for an index beyond their table, so those bytes come out 0 and the
// lane is the kept mark itself.
inline TLanes SmallKept(TByteLanes low, TByteLanes high, TLanes averages) {
  const TLanes index = averages | Splat(static_cast<std::int32_t>(0x80808000u));
#if defined(__wasm_simd128__)
  // A table of 16 bytes at a time: the high one is indexed by every byte less 16, which
  // leaves 0x70 in the three upper bytes and, for averages 0..15, 0xF0 and above in the
  // lowest: beyond the table, all of them.
  const TByteLanes highIndex = reinterpret_cast<TByteLanes>(index) - 16;
  return reinterpret_cast<TLanes>(wasm_v128_or(
      wasm_i8x16_swizzle(reinterpret_cast<v128_t>(low), reinterpret_cast<v128_t>(index)),
      wasm_i8x16_swizzle(reinterpret_cast<v128_t>(high), reinterpret_cast<v128_t>(highIndex))));
#else
  const uint8x16x2_t table = {
      {reinterpret_cast<uint8x16_t>(low), reinterpret_cast<uint8x16_t>(high)}};
  return reinterpret_cast<TLanes>(vqtbl2q_u8(table, reinterpret_cast<uint8x16_t>(index)));
#endif
}

// StoreWhole for four whole numbers 0..2^31 - 1, as StoreWholeFour does it on x86: each
// becomes a double exactly, and the double's bits give those of the extended format. A
// double of such a number has sign 0 and a biased exponent of 1023 or more, so shifted
// left by 11 its fraction fills the significand below the leading bit (the exponent's
// lowest bit lands on the leading bit, which is set over it), and its exponent re-biased
// from 1023 to 16383 is the format's. A zero has no leading bit and is stored as all zeros:
// lanes of zeros (which a run meets only where marks of 0 are set) are stored one by one.
// Lanes from 2^31 on come out wrong; the callers then store those sums again.
inline void StoreWholeFour(TExtended* to, TLanes values) {
  static_assert(kX87Layout);
  if (AnyLane(values == TLanes{})) {
    for (int k = 0; k < 4; ++k) StoreWhole(to + k, values[k]);
    return;
  }
  const TPairLanes leading = {std::uint64_t{1} << 63, std::uint64_t{1} << 63};
  const TPairLanes rebias = {16383 - 1023, 16383 - 1023};
  const TDoubleLanes pairs[2] = {
      __builtin_convertvector(__builtin_shufflevector(values, values, 0, 1), TDoubleLanes),
      __builtin_convertvector(__builtin_shufflevector(values, values, 2, 3), TDoubleLanes)};
  for (int k = 0; k < 2; ++k) {
    const TPairLanes bits = reinterpret_cast<TPairLanes>(pairs[k]);
    const TPairLanes significand = (bits << 11) | leading;
    const TPairLanes exponent = (bits >> 52) + rebias;
    // Each 16-byte real: significand in the low 8 bytes, exponent (and zero padding) above.
    StoreLanes(to + 2 * k, TPairLanes(__builtin_shufflevector(significand, exponent, 0, 2)));
    StoreLanes(to + 2 * k + 1, TPairLanes(__builtin_shufflevector(significand, exponent, 1, 3)));
  }
}

// As EvaporateSse2, eight marks a round in two vectors.
std::uint32_t EvaporateLanes(std::int32_t* marks, std::size_t n, std::int32_t evapStep,
                             bool diffuseOn, std::size_t& i) {
  const TLanes limit = Splat(evapStep + 2);
  const TLanes step = Splat(evapStep);
  TWordLanes counts0 = {}, counts1 = {};
  for (; i + 8 <= n; i += 8) {
    const TLanes m0 = LoadLanes<TLanes>(marks + i);
    const TLanes m1 = LoadLanes<TLanes>(marks + i + 4);
    // Marked: above evapStep + 2, signed (all ones where counted); subtracting all ones
    // counts one.
    const TLanes above0 = m0 > limit;
    const TLanes above1 = m1 > limit;
    counts0 -= reinterpret_cast<TWordLanes>(above0);
    counts1 -= reinterpret_cast<TWordLanes>(above1);
    // Evaporate the marked lanes only; write back only where a lane of the eight changed.
    if (!diffuseOn && AnyLane(above0 | above1)) {
      StoreLanes(marks + i, m0 - (above0 & step));
      StoreLanes(marks + i + 4, m1 - (above1 & step));
    }
  }
  const TWordLanes counts = counts0 + counts1;
  return counts[0] + counts[1] + counts[2] + counts[3];
}

// As CopySse2.
std::uint32_t CopyLanes(const std::int32_t* from, std::int32_t* to, std::int32_t n,
                        std::int32_t& i) {
  TWordLanes any = {};
  for (; i + 4 <= n; i += 4) {
    const TWordLanes v = LoadLanes<TWordLanes>(from + i);
    any |= v;
    StoreLanes(to + i, v);
  }
  return any[0] | any[1] | any[2] | any[3];
}

// DiffuseInnerSse2 for the whole of a narrow row of at least four columns, the columns
// wrapping round at both ends; returns the first column not done, the rest (at most three)
// being left to the caller. Two savings besides: the neighbour sums come from column sums
// (the sum of column c's three rows is made once, four columns at a time, and c's neighbour
// sum is the column sums of c - 1, c and c + 1 less the cell itself, those of the columns
// beside the four taken from the vectors on either side), and the new marks for averages
// up to 31 are looked up in registers.
std::int32_t DiffuseLanes(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                          std::int32_t* copy, std::uint32_t& any, std::int32_t* out,
                          TExtended* sums, std::int32_t cols, const TKeptTable& table) {
  std::int32_t x = 0;
  if (cols < 4) return x;
  const auto load = [](const std::int32_t* p) { return LoadLanes<TWordLanes>(p); };
  const auto column = [&](std::int32_t i) {
    return static_cast<std::uint32_t>(up[i]) + static_cast<std::uint32_t>(mid[i]) +
           static_cast<std::uint32_t>(down[i]);
  };
  TWordLanes anyBits = {};
  // The row below at columns i..i+3, copied on the way for the next row, and noted whether
  // it is narrow.
  const auto below = [&](std::int32_t i) {
    const TWordLanes v = load(down + i);
    if (copy) {
      StoreLanes(copy + i, v);
      anyBits |= v;
    }
    return v;
  };
  const TWordLanes three = {3, 3, 3, 3};
  const TWordLanes one = {1, 1, 1, 1};
  const TLanes lastOne = Splat(table.Ones() - 1);          // -1 when none keeps 1
  const TLanes lastSmall = Splat(table.SmallCount() - 1);  // -1 without the bytes
  const TLanes lastInTable = Splat(TKeptTable::kSize - 1);
  const TByteLanes keptLow = LoadLanes<TByteLanes>(table.SmallBytes());
  const TByteLanes keptHigh = LoadLanes<TByteLanes>(table.SmallBytes() + 16);
  const std::int32_t* const kept = table.Data();
  // Columns i..i+3 from their neighbour sums s.
  const auto diffuse = [&](std::int32_t i, TWordLanes s) {
    // Averages: Round(s / 8), halves to even, as RoundEighth; below 2^29, so signed
    // comparisons order them.
    const TLanes a = reinterpret_cast<TLanes>((s + three + ((s >> 3) & one)) >> 3);
    if (sums) StoreWholeFour(sums + i, reinterpret_cast<TLanes>(s));
    // New marks, the cheapest way the averages allow: from the bytes in registers for
    // averages up to 31 (a field at rest has those almost everywhere); all 1; from the
    // table below its size; lane by lane beyond.
    if (!AnyLane(a > lastSmall)) {
      StoreLanes(out + i, SmallKept(keptLow, keptHigh, a));
    } else if (!AnyLane(a > lastOne)) {
      StoreLanes(out + i, reinterpret_cast<TLanes>(one));
    } else if (!AnyLane(a > lastInTable)) {
      StoreLanes(out + i, TLanes{kept[a[0]], kept[a[1]], kept[a[2]], kept[a[3]]});
    } else {
      for (int k = 0; k < 4; ++k) out[i + k] = table.Kept(a[k]);
    }
  };
  // Column sums, in unsigned lanes (a row that is not narrow only gives wrong sums, done
  // again later): of the column left of x (in the last lane), of x..x+3 and of x+4..x+7;
  // and the marks of x..x+3 themselves.
  TWordLanes before = {0, 0, 0, column(cols - 1)};
  TWordLanes middle = load(mid);
  TWordLanes here = load(up) + middle + below(0);
  bool whole = true;
  while (whole) {
    // Columns x+4..x+7 where all four lie in the row; else only the column right of x + 3,
    // which is 0 after the last.
    whole = x + 8 <= cols;
    TWordLanes nextMiddle = {};
    TWordLanes next = {};
    if (whole) {
      nextMiddle = load(mid + x + 4);
      next = load(up + x + 4) + nextMiddle + below(x + 4);
    } else {
      next[0] = column(x + 4 == cols ? 0 : x + 4);
    }
    const TWordLanes left = __builtin_shufflevector(before, here, 3, 4, 5, 6);
    const TWordLanes right = __builtin_shufflevector(here, next, 1, 2, 3, 4);
    diffuse(x, left + here + right - middle);
    x += 4;
    before = here;
    here = next;
    middle = nextMiddle;
  }
  // Whether the copied part of the row below was narrow.
  any |= anyBits[0] | anyBits[1] | anyBits[2] | anyBits[3];
  return x;
}

#endif  // TRELVASH_LANE_VECTORS

}  // namespace

// ---------------------------------------------------------------------------------------------

std::int32_t KeptMark(std::int64_t average, double keepFactor) {
  const std::int64_t kept =
      Round(TExtended(average) * TExtended(keepFactor));
  // The average of eight 32-bit marks is itself a 32-bit mark, and keepFactor is at most 1.
  return static_cast<std::int32_t>(kept >= 1 ? kept : 1);
}

void TKeptTable::Prepare(double keepFactor) {
  if (valid_ &&
      std::bit_cast<std::uint64_t>(keepFactor) == std::bit_cast<std::uint64_t>(keepFactor_)) {
    return;
  }
  keepFactor_ = keepFactor;
  valid_ = true;
  for (std::int32_t a = 0; a < kSize; ++a) {
    kept_[static_cast<std::size_t>(a)] = KeptMark(a, keepFactor);
  }
  ones_ = 0;
  while (ones_ < kSize && kept_[static_cast<std::size_t>(ones_)] == 1) ++ones_;
  smallCount_ = kSmall;
  for (std::int32_t a = 0; a < kSmall; ++a) {
    const std::int32_t k = kept_[static_cast<std::size_t>(a)];
    if (k < 0 || k > 255) smallCount_ = 0;
    smallBytes_[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(k);
  }
}

std::int32_t EvaporateAndCount(std::int32_t* marks, std::size_t n, std::int32_t evapStep,
                               bool diffuseOn) {
  std::uint32_t count = 0;
  std::size_t i = 0;
#if TRELVASH_X86_VECTORS
  if (UseAvx2()) count += EvaporateAvx2(marks, n, evapStep, diffuseOn, i);
  count += EvaporateSse2(marks, n, evapStep, diffuseOn, i);
#elif TRELVASH_LANE_VECTORS
  count += EvaporateLanes(marks, n, evapStep, diffuseOn, i);
#endif
  for (; i < n; ++i) {
    if (marks[i] > evapStep + 2) {
      if (!diffuseOn) marks[i] -= evapStep;
      ++count;
    }
  }
  return static_cast<std::int32_t>(count);
}

bool CopyNarrow(const std::int32_t* from, std::int32_t* to, std::int32_t n) {
  std::uint32_t any = 0;
  std::int32_t i = 0;
#if TRELVASH_X86_VECTORS
  if (UseAvx2()) any |= CopyAvx2(from, to, n, i);
  any |= CopySse2(from, to, n, i);
#elif TRELVASH_LANE_VECTORS
  any |= CopyLanes(from, to, n, i);
#endif
  for (; i < n; ++i) {
    to[i] = from[i];
    any |= static_cast<std::uint32_t>(from[i]);
  }
  return any < kNarrowLimit;
}

namespace {

// DiffuseRow, and with `copy` the copy of `down` as DiffuseRowCopying describes; returns
// whether down is narrow (only worked out when copying).
bool DiffuseRowImpl(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                    std::int32_t* copy, std::int32_t* out, TExtended* sums, std::int32_t cols,
                    bool narrow, const TKeptTable& table) {
  if (!narrow || cols < 3) {
    bool downNarrow = false;
    if (copy) {
      downNarrow = CopyNarrow(down, copy, cols);
      down = copy;
    }
    for (std::int32_t x = 0; x < cols; ++x) {
      DiffuseCell(out, sums, x, WrappedSum(up, mid, down, x, cols), table);
    }
    return downNarrow;
  }
  // The sums are formed in 32 bits, unsigned so that a row below that turns out not to be
  // narrow only gives wrong sums, which are then done again.
  std::uint32_t any = 0;
  const auto copyColumn = [&](std::int32_t x) {
    if (copy) {
      copy[x] = down[x];
      any |= static_cast<std::uint32_t>(down[x]);
    }
  };
#if TRELVASH_LANE_VECTORS
  // The row in vectors from its first column, the last few columns that fill none on their
  // own.
  for (std::int32_t x = DiffuseLanes(up, mid, down, copy, any, out, sums, cols, table); x < cols;
       ++x) {
    copyColumn(x);
    DiffuseCell(out, sums, x, WrappedSum(up, mid, down, x, cols), table);
  }
#else
  // The inner columns need no wrap; the first and the last are done on their own.
  copyColumn(0);
  DiffuseCell(out, sums, 0, WrappedSum(up, mid, down, 0, cols), table);
  std::int32_t x = 1;
#if TRELVASH_X86_VECTORS
  if (UseAvx2()) x = DiffuseInnerAvx2(up, mid, down, copy, any, out, sums, cols, table, x);
  x = DiffuseInnerSse2(up, mid, down, copy, any, out, sums, cols, table, x);
#endif
  for (; x < cols - 1; ++x) {
    copyColumn(x);
    const auto at = [](const std::int32_t* row, std::int32_t i) {
      return static_cast<std::uint32_t>(row[i]);
    };
    const std::uint32_t sum = at(up, x - 1) + at(up, x) + at(up, x + 1) + at(mid, x - 1) +
                              at(mid, x + 1) + at(down, x - 1) + at(down, x) + at(down, x + 1);
    DiffuseCell(out, sums, x, sum, table);
  }
  copyColumn(cols - 1);
  DiffuseCell(out, sums, cols - 1, WrappedSum(up, mid, down, cols - 1, cols), table);
#endif
  if (!copy) return false;
  if (any < kNarrowLimit) return true;
  // The row below holds a mark that is not narrow: the row again, in 64 bits.
  for (std::int32_t i = 0; i < cols; ++i) {
    DiffuseCell(out, sums, i, WrappedSum(up, mid, copy, i, cols), table);
  }
  return false;
}

}  // namespace

void DiffuseRow(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                std::int32_t* out, TExtended* sums, std::int32_t cols, bool narrow,
                const TKeptTable& table) {
  DiffuseRowImpl(up, mid, down, nullptr, out, sums, cols, narrow, table);
}

bool DiffuseRowCopying(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                       std::int32_t* copy, std::int32_t* out, TExtended* sums, std::int32_t cols,
                       bool narrow, const TKeptTable& table) {
  return DiffuseRowImpl(up, mid, down, copy, out, sums, cols, narrow, table);
}

void LimitToBaseVectors(bool limit) {
#if TRELVASH_X86_VECTORS
  limitToBase.store(limit, std::memory_order_relaxed);
#else
  (void)limit;
#endif
}

}  // namespace trelvash::passes
