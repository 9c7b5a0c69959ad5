// The field passes in SSE2, which every x86-64 processor has (field_passes_impl.h).
#include "field_passes_impl.h"

#if TRELVASH_X86_VECTORS

namespace trelvash::passes::detail {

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

namespace {

inline __m128i Load(const std::int32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline std::uint32_t LaneOr(__m128i v) {
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return lanes[0] | lanes[1] | lanes[2] | lanes[3];
}

}  // namespace

// Column sums: the sum of column c's three rows is made once, four columns at a time, and
// c's neighbour sum is the column sums of c - 1, c and c + 1 less the cell itself, those of
// the columns beside the four shifted in from the vectors on either side. The sums are
// formed in unsigned 32-bit lanes: a row below that turns out not to be narrow only gives
// wrong marks, which the caller makes again.
std::int32_t DiffuseColumnsSse2(const std::int32_t* up, const std::int32_t* mid,
                                const std::int32_t* down, std::int32_t* out, std::int32_t cols,
                                const TKeptTable& table, std::int32_t x, TRowWork& work) {
  if (x + 4 > cols) return x;
  const auto column = [&](std::int32_t i) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(up[i]) +
                                     static_cast<std::uint32_t>(mid[i]) +
                                     static_cast<std::uint32_t>(down[i]));
  };
  __m128i anyBits = _mm_setzero_si128();
  // In locals: a vector store may alias anything, so members would be read again after each.
  std::int32_t* const copy = work.copy;
  TExtended* const sums = work.sums;
  // The row below at columns i..i+3, copied on the way for the next row.
  const auto below = [&](std::int32_t i) {
    const __m128i v = Load(down + i);
    if (copy) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i), v);
      anyBits = _mm_or_si128(anyBits, v);
    }
    return v;
  };
  const __m128i three = _mm_set1_epi32(3);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i lastOne = _mm_set1_epi32(table.Ones() - 1);  // -1 when none keeps 1
  const __m128i lastInTable = _mm_set1_epi32(TKeptTable::kSize - 1);
  const std::int32_t* const kept = table.Data();
  // The column left of x in the last lane; the marks and the column sums of x..x+3.
  __m128i before = _mm_slli_si128(_mm_cvtsi32_si128(column(x == 0 ? cols - 1 : x - 1)), 12);
  __m128i middle = Load(mid + x);
  __m128i here = _mm_add_epi32(_mm_add_epi32(Load(up + x), middle), below(x));
  bool whole = true;
  while (whole) {
    // Columns x+4..x+7 where all four lie in the row; else only the column right of x + 3,
    // the first one after the last.
    whole = x + 8 <= cols;
    _mm_prefetch(reinterpret_cast<const char*>(down + x + kPrefetchAhead), _MM_HINT_T0);
    __m128i nextMiddle = _mm_setzero_si128();
    __m128i next;
    if (whole) {
      nextMiddle = Load(mid + x + 4);
      next = _mm_add_epi32(_mm_add_epi32(Load(up + x + 4), nextMiddle), below(x + 4));
    } else {
      next = _mm_cvtsi32_si128(column(x + 4 == cols ? 0 : x + 4));
    }
    const __m128i left = _mm_or_si128(_mm_slli_si128(here, 4), _mm_srli_si128(before, 12));
    const __m128i right = _mm_or_si128(_mm_srli_si128(here, 4), _mm_slli_si128(next, 12));
    const __m128i s = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(left, here), right), middle);
    // Averages: Round(s / 8), halves to even, as RoundEighth.
    const __m128i a = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(s, three), _mm_and_si128(_mm_srli_epi32(s, 3), one)), 3);
    if (sums) StoreWholeFour(sums + x, s);
    // New marks from the table of kept marks: all 1 when no average keeps more, from the
    // table below its size (every average then below 2^16, so the lanes' low halves are the
    // whole averages), lane by lane beyond it.
    __m128i marks;
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(a, lastOne)) == 0) {
      marks = one;
    } else if (_mm_movemask_epi8(_mm_cmpgt_epi32(a, lastInTable)) == 0) {
      marks = _mm_setr_epi32(kept[_mm_extract_epi16(a, 0)], kept[_mm_extract_epi16(a, 2)],
                             kept[_mm_extract_epi16(a, 4)], kept[_mm_extract_epi16(a, 6)]);
    } else {
      alignas(16) std::int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a);
      for (std::int32_t& lane : lanes) lane = table.Kept(lane);
      marks = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), marks);
    x += 4;
    before = here;
    here = next;
    middle = nextMiddle;
  }
  work.any |= LaneOr(anyBits);
  return x;
}

// The inner columns x, x + 4, ... of a narrow row, each neighbour sum from eight shifted
// loads: on a short row (the default world's) the column sums' few extra steps per row cost
// more than they save. Every inner column needs no wrap. Returns the first column not done.
std::int32_t DiffuseInnerSse2(const std::int32_t* up, const std::int32_t* mid,
                              const std::int32_t* down, std::int32_t* out, std::int32_t cols,
                              const TKeptTable& table, std::int32_t x, TRowWork& work) {
  __m128i anyBits = _mm_setzero_si128();
  // In locals: a vector store may alias anything, so members would be read again after each.
  std::int32_t* const copy = work.copy;
  TExtended* const sums = work.sums;
  const __m128i three = _mm_set1_epi32(3);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i lastOne = _mm_set1_epi32(table.Ones() - 1);  // -1 when none keeps 1
  const __m128i lastInTable = _mm_set1_epi32(TKeptTable::kSize - 1);
  const std::int32_t* const kept = table.Data();
  for (; x + 4 <= cols - 1; x += 4) {
    // Copy the row below on the way, for the next row, and note whether it is narrow.
    const __m128i below = Load(down + x);
    if (copy) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + x), below);
      anyBits = _mm_or_si128(anyBits, below);
    }
    const __m128i s =
        _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(Load(up + x - 1), Load(up + x)),
                                    _mm_add_epi32(Load(up + x + 1), Load(mid + x - 1))),
                      _mm_add_epi32(_mm_add_epi32(Load(mid + x + 1), Load(down + x - 1)),
                                    _mm_add_epi32(below, Load(down + x + 1))));
    const __m128i a = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(s, three), _mm_and_si128(_mm_srli_epi32(s, 3), one)), 3);
    if (sums) StoreWholeFour(sums + x, s);
    auto* to = reinterpret_cast<__m128i*>(out + x);
    // All 1, from the table, or lane by lane.
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(a, lastOne)) == 0) {
      _mm_storeu_si128(to, one);
      continue;
    }
    __m128i marks;
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(a, lastInTable)) == 0) {
      marks = _mm_setr_epi32(kept[_mm_extract_epi16(a, 0)], kept[_mm_extract_epi16(a, 2)],
                             kept[_mm_extract_epi16(a, 4)], kept[_mm_extract_epi16(a, 6)]);
    } else {
      alignas(16) std::int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a);
      for (std::int32_t& lane : lanes) lane = table.Kept(lane);
      marks = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }
    _mm_storeu_si128(to, marks);
  }
  work.any |= LaneOr(anyBits);
  return x;
}

}  // namespace trelvash::passes::detail

#endif  // TRELVASH_X86_VECTORS
