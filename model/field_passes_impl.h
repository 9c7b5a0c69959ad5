// What the field passes share between their files: which vector code this build has, the
// whole-number rules every version of a pass follows, and the vector versions, each
// instruction set's in a file of its own (field_passes_sse2.cpp, field_passes_avx2.cpp,
// field_passes_lanes.cpp). field_passes.cpp picks one at run time and does, in plain loops,
// whatever the vector code leaves. Private to the passes.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "field_passes.h"
#include "platform/extended.h"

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

namespace trelvash::passes::detail {

// Round(sum / 8), halves to the even neighbour, in whole numbers: the same as rounding the
// exact extended-precision quotient. Adding 3, plus 1 when the quotient's floor is odd, lifts
// exactly the remainders above 4, and 4 itself on an odd floor, to the next multiple of 8.
template <class T>
inline T RoundEighth(T sum) {
  return (sum + 3 + ((sum >> 3) & 1)) >> 3;
}

// TExtended keeps the 80-bit format in 16 bytes (significand, then sign and exponent, then
// zero padding), whether the processor or our own code does its arithmetic.
inline constexpr bool kX87Layout = sizeof(TExtended) == 16;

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

// What a vector version of the diffusion gets besides the rows: the copy of the row below
// (null: none) and the or of its bits, and the neighbour sums (null: none).
struct TRowWork {
  std::int32_t* copy = nullptr;
  std::uint32_t any = 0;
  TExtended* sums = nullptr;
};

/// From this many columns on the x86 code diffuses a row from column sums, which save loads and
/// additions in every vector but cost a few steps more at each row's ends: on rows that lie
/// in the caches (the default world's 58 cells, cell size 1's 404) the eight loads a vector
/// were as quick or quicker, on rows of 4096 the column sums a few per cent quicker.
inline constexpr std::int32_t kColumnSumsFrom = 1024;

#if TRELVASH_X86_VECTORS

/// How far ahead of the column it diffuses the x86 code asks for the row below, in marks:
/// the one row that comes from memory, and the processor's own prefetch keeps one core
/// waiting for it nearly half the time. Beyond the row's end lies the next row, the next one
/// to come; a prefetch beyond the field is harmless.
inline constexpr std::int32_t kPrefetchAhead = 1024;

/// AVX2 is there and not turned off for tests (LimitToBaseVectors).
bool UseAvx2();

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

// The versions of the passes: each does what it can from element or column `i` on and returns
// (or leaves in i) the first one it has not done.
std::uint32_t EvaporateSse2(std::int32_t* marks, std::size_t n, std::int32_t evapStep,
                            bool diffuseOn, std::size_t& i);
std::uint32_t CopySse2(const std::int32_t* from, std::int32_t* to, std::int32_t n, std::int32_t& i);
/// The columns of a narrow row from x on, four at a time, from column sums: x..cols-1 less at
/// most three. x must be 0 or the first column a wider version left.
std::int32_t DiffuseColumnsSse2(const std::int32_t* up, const std::int32_t* mid,
                                const std::int32_t* down, std::int32_t* out, std::int32_t cols,
                                const TKeptTable& table, std::int32_t x, TRowWork& work);
std::uint32_t EvaporateAvx2(std::int32_t* marks, std::size_t n, std::int32_t evapStep,
                            bool diffuseOn, std::size_t& i);
std::uint32_t CopyAvx2(const std::int32_t* from, std::int32_t* to, std::int32_t n, std::int32_t& i);
/// The inner columns (1..cols-2) of a narrow row from x on, four at a time, each neighbour
/// sum from eight loads: for rows shorter than kColumnSumsFrom.
std::int32_t DiffuseInnerSse2(const std::int32_t* up, const std::int32_t* mid,
                              const std::int32_t* down, std::int32_t* out, std::int32_t cols,
                              const TKeptTable& table, std::int32_t x, TRowWork& work);
/// As DiffuseInnerSse2, eight at a time.
std::int32_t DiffuseInnerAvx2(const std::int32_t* up, const std::int32_t* mid,
                              const std::int32_t* down, std::int32_t* out, std::int32_t cols,
                              const TKeptTable& table, std::int32_t x, TRowWork& work);
/// As DiffuseColumnsSse2 from column 0, eight at a time: all but at most seven columns.
std::int32_t DiffuseColumnsAvx2(const std::int32_t* up, const std::int32_t* mid,
                                const std::int32_t* down, std::int32_t* out, std::int32_t cols,
                                const TKeptTable& table, TRowWork& work);

#endif  // TRELVASH_X86_VECTORS

#if TRELVASH_LANE_VECTORS

std::uint32_t EvaporateLanes(std::int32_t* marks, std::size_t n, std::int32_t evapStep,
                             bool diffuseOn, std::size_t& i);
std::uint32_t CopyLanes(const std::int32_t* from, std::int32_t* to, std::int32_t n,
                        std::int32_t& i);
/// The columns of a narrow row of at least four columns from column 0, four at a time:
/// all but at most three. Counts nothing.
std::int32_t DiffuseLanes(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                          std::int32_t* copy, std::uint32_t& any, std::int32_t* out,
                          TExtended* sums, std::int32_t cols, const TKeptTable& table);

#endif  // TRELVASH_LANE_VECTORS

}  // namespace trelvash::passes::detail
