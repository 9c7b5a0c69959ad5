// The field passes in AVX2, for the processors that have it (field_passes_impl.h). Each
// function carries the instruction set in its own attribute rather than the file in its
// flags, so that nothing this file shares with the others (the inline functions of the
// headers) can come out in AVX2 and be picked by the linker for a processor without it.
#include "field_passes_impl.h"

#if TRELVASH_X86_VECTORS

namespace trelvash::passes::detail {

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
static __attribute__((target("avx2"))) inline void StoreWholeEight(TExtended* to, __m256i values) {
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

namespace {

__attribute__((target("avx2"))) inline __m256i Load8(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

// As DiffuseColumnsSse2, eight columns at a time from column 0: the columns beside the eight
// come from the vectors on either side through a lane permute and a byte shift, and the new
// marks of averages up to 15 from two registers.
__attribute__((target("avx2"))) std::int32_t DiffuseColumnsAvx2(
    const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, std::int32_t* out,
    std::int32_t cols, const TKeptTable& table, TRowWork& work) {
  std::int32_t x = 0;
  if (cols < 8) return x;
  const auto column = [&](std::int32_t i) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(up[i]) +
                                     static_cast<std::uint32_t>(mid[i]) +
                                     static_cast<std::uint32_t>(down[i]));
  };
  __m256i anyBits = _mm256_setzero_si256();
  // In locals: a vector store may alias anything, so members would be read again after each.
  std::int32_t* const copy = work.copy;
  TExtended* const sums = work.sums;
  const auto below = [&](std::int32_t i) __attribute__((target("avx2"))) {
    const __m256i v = Load8(down + i);
    if (copy) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + i), v);
      anyBits = _mm256_or_si256(anyBits, v);
    }
    return v;
  };
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i beyondRegisters = _mm256_set1_epi32(~15);
  const __m256i lastOne = _mm256_set1_epi32(table.Ones() - 1);
  const __m256i lastInTable = _mm256_set1_epi32(TKeptTable::kSize - 1);
  const int* const kept = table.Data();
  // The marks kept by the averages 0..15, in two registers: a field at rest has small
  // averages almost everywhere, and a permute is much cheaper than a gather.
  const __m256i keptLow = Load8(kept);
  const __m256i keptHigh = Load8(kept + 8);
  __m256i before = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, column(cols - 1));
  __m256i middle = Load8(mid);
  __m256i here = _mm256_add_epi32(_mm256_add_epi32(Load8(up), middle), below(0));
  bool whole = true;
  while (whole) {
    whole = x + 16 <= cols;
    _mm_prefetch(reinterpret_cast<const char*>(down + x + kPrefetchAhead), _MM_HINT_T0);
    __m256i nextMiddle = _mm256_setzero_si256();
    __m256i next;
    if (whole) {
      nextMiddle = Load8(mid + x + 8);
      next = _mm256_add_epi32(_mm256_add_epi32(Load8(up + x + 8), nextMiddle), below(x + 8));
    } else {
      next = _mm256_setr_epi32(column(x + 8 == cols ? 0 : x + 8), 0, 0, 0, 0, 0, 0, 0);
    }
    // Within each 128-bit half the byte shift takes one column from the half below:
    // [before 4..7, here 0..3] gives the columns x-1..x+6, [here 4..7, next 0..3] x+1..x+8.
    const __m256i left =
        _mm256_alignr_epi8(here, _mm256_permute2x128_si256(before, here, 0x21), 12);
    const __m256i right = _mm256_alignr_epi8(_mm256_permute2x128_si256(here, next, 0x21), here, 4);
    const __m256i s =
        _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(left, here), right), middle);
    const __m256i a =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(s, three),
                                           _mm256_and_si256(_mm256_srli_epi32(s, 3), one)),
                          3);
    if (sums) StoreWholeEight(sums + x, s);
    // New marks, the cheapest way the averages allow: from the two registers for averages
    // up to 15 (the permutes use the low three bits, the blend picks the high register for
    // 8..15); all 1; gathered from the table below its size; lane by lane beyond.
    __m256i marks;
    if (_mm256_testz_si256(a, beyondRegisters)) {
      marks = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(keptLow, a),
                                 _mm256_permutevar8x32_epi32(keptHigh, a),
                                 _mm256_cmpgt_epi32(a, seven));
    } else if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(a, lastOne)) == 0) {
      marks = one;
    } else if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(a, lastInTable)) == 0) {
      marks = _mm256_i32gather_epi32(kept, a, 4);
    } else {
      alignas(32) std::int32_t lanes[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a);
      for (std::int32_t& lane : lanes) lane = table.Kept(lane);
      marks = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), marks);
    x += 8;
    before = here;
    here = next;
    middle = nextMiddle;
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), anyBits);
  for (const std::uint32_t lane : lanes) work.any |= lane;
  return x;
}

#define TRELVASH_LOAD256(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))

// As DiffuseInnerSse2, eight columns at a time, the table read by gathers. One loop for each
// way of being called (copying the row below or not, keeping the sums or not): left to
// itself the compiler splits the loop so only some of the time, and the default world,
// which copies and keeps the sums, ran its diffusion a tenth slower with the tests inside.
template <bool kCopy, bool kSums>
static __attribute__((target("avx2"), always_inline)) inline std::int32_t InnerAvx2(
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
    if constexpr (kCopy) {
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
    if constexpr (kSums) StoreWholeEight(sums + x, s);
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

__attribute__((target("avx2"))) std::int32_t DiffuseInnerAvx2(
    const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, std::int32_t* out,
    std::int32_t cols, const TKeptTable& table, std::int32_t x, TRowWork& work) {
  if (work.copy) {
    return work.sums ? InnerAvx2<true, true>(up, mid, down, work.copy, work.any, out, work.sums,
                                             cols, table, x)
                     : InnerAvx2<true, false>(up, mid, down, work.copy, work.any, out, nullptr,
                                              cols, table, x);
  }
  return work.sums ? InnerAvx2<false, true>(up, mid, down, nullptr, work.any, out, work.sums, cols,
                                            table, x)
                   : InnerAvx2<false, false>(up, mid, down, nullptr, work.any, out, nullptr, cols,
                                             table, x);
}

}  // namespace trelvash::passes::detail

#endif  // TRELVASH_X86_VECTORS
