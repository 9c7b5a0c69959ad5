#include "field_passes.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "field_passes_impl.h"
#include "platform/convert.h"

namespace trelvash::passes {

using namespace detail;

#if TRELVASH_X86_VECTORS

namespace {

std::atomic<bool> limitToBase{false};

}  // namespace

bool detail::UseAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && !limitToBase.load(std::memory_order_relaxed);
}

#endif  // TRELVASH_X86_VECTORS

std::int32_t KeptMark(std::int64_t average, double keepFactor) {
  const std::int64_t kept = Round(TExtended(average) * TExtended(keepFactor));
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
                    bool narrow, const TKeptTable& table, TRowCount* count) {
  const std::int32_t evapStep = count ? count->evapStep : 0;
  if (!narrow || cols < 3) {
    bool downNarrow = false;
    if (copy) {
      downNarrow = CopyNarrow(down, copy, cols);
      down = copy;
    }
    for (std::int32_t x = 0; x < cols; ++x) {
      DiffuseCell(out, sums, x, WrappedSum(up, mid, down, x, cols), table);
    }
    if (count)
      count->count += static_cast<std::uint32_t>(EvaporateAndCount(out, cols, evapStep, true));
    return downNarrow;
  }
  // The sums are formed in 32 bits, unsigned so that a row below that turns out not to be
  // narrow only gives wrong sums, which are then done again.
  TRowWork work;
  work.copy = copy;
  work.sums = sums;
  const auto copyColumn = [&](std::int32_t x) {
    if (copy) {
      copy[x] = down[x];
      work.any |= static_cast<std::uint32_t>(down[x]);
    }
  };
  const auto cell = [&](std::int32_t x, std::int64_t sum) {
    DiffuseCell(out, sums, x, sum, table);
  };
  // The inner columns need no wrap; the first and the last are done on their own.
  const auto innerColumns = [&] {
    copyColumn(0);
    cell(0, WrappedSum(up, mid, down, 0, cols));
    std::int32_t x = 1;
#if TRELVASH_X86_VECTORS
    if (UseAvx2()) x = DiffuseInnerAvx2(up, mid, down, out, cols, table, x, work);
    // Only where four inner columns are left: on the default world's rows AVX2 leaves none.
    if (x + 4 <= cols - 1) x = DiffuseInnerSse2(up, mid, down, out, cols, table, x, work);
#endif
    for (; x < cols - 1; ++x) {
      copyColumn(x);
      const auto at = [](const std::int32_t* row, std::int32_t i) {
        return static_cast<std::uint32_t>(row[i]);
      };
      const std::uint32_t sum = at(up, x - 1) + at(up, x) + at(up, x + 1) + at(mid, x - 1) +
                                at(mid, x + 1) + at(down, x - 1) + at(down, x) + at(down, x + 1);
      cell(x, sum);
    }
    copyColumn(cols - 1);
    cell(cols - 1, WrappedSum(up, mid, down, cols - 1, cols));
  };
#if TRELVASH_LANE_VECTORS
  (void)innerColumns;
  // The row in vectors from its first column, the last few columns that fill none on their
  // own.
  std::int32_t x = DiffuseLanes(up, mid, down, copy, work.any, out, sums, cols, table);
  for (; x < cols; ++x) {
    copyColumn(x);
    cell(x, WrappedSum(up, mid, down, x, cols));
  }
#elif TRELVASH_X86_VECTORS
  if (cols >= kColumnSumsFrom) {
    // Eight columns at a time from column sums, then four, then the last few one by one.
    std::int32_t x = 0;
    if (UseAvx2()) x = DiffuseColumnsAvx2(up, mid, down, out, cols, table, work);
    x = DiffuseColumnsSse2(up, mid, down, out, cols, table, x, work);
    for (; x < cols; ++x) {
      copyColumn(x);
      cell(x, WrappedSum(up, mid, down, x, cols));
    }
  } else {
    innerColumns();
  }
#else
  innerColumns();
#endif
  const bool downNarrow = copy != nullptr && work.any < kNarrowLimit;
  if (copy && !downNarrow) {
    // The row below holds a mark that is not narrow: the row again, in 64 bits.
    for (std::int32_t i = 0; i < cols; ++i) {
      DiffuseCell(out, sums, i, WrappedSum(up, mid, copy, i, cols), table);
    }
  }
  // The new row, still in the cache: its marked cells for the next drawing pass.
  if (count)
    count->count += static_cast<std::uint32_t>(EvaporateAndCount(out, cols, evapStep, true));
  return downNarrow;
}

}  // namespace

void DiffuseRow(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                std::int32_t* out, TExtended* sums, std::int32_t cols, bool narrow,
                const TKeptTable& table, TRowCount* count) {
  DiffuseRowImpl(up, mid, down, nullptr, out, sums, cols, narrow, table, count);
}

bool DiffuseRowCopying(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                       std::int32_t* copy, std::int32_t* out, TExtended* sums, std::int32_t cols,
                       bool narrow, const TKeptTable& table, TRowCount* count) {
  return DiffuseRowImpl(up, mid, down, copy, out, sums, cols, narrow, table, count);
}

void LimitToBaseVectors(bool limit) {
#if TRELVASH_X86_VECTORS
  limitToBase.store(limit, std::memory_order_relaxed);
#else
  (void)limit;
#endif
}

}  // namespace trelvash::passes
