// The field passes in four lanes of the compiler's generic vectors, which it maps onto
// WebAssembly's SIMD and ARM's NEON (field_passes_impl.h).
#include "field_passes_impl.h"

#if TRELVASH_LANE_VECTORS

namespace trelvash::passes::detail {

namespace {

#if TRELVASH_LANE_VECTORS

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

}  // namespace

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

}  // namespace trelvash::passes::detail

#endif  // TRELVASH_LANE_VECTORS
