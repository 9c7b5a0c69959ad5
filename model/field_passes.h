// The passes over the whole field that a time step makes, in whole-number vector code: the
// evaporation and count of the drawing pass, and the rows of the diffusion. The world's own
// business: nothing outside model/ includes this header.
//
// What they must equal. Each pass ends in a plain loop over the cells that the vector code
// left (on processors without our vector code, or built with TRELVASH_NO_VECTOR_CODE, that
// loop does every cell), and the vector code must give exactly what that loop gives. The
// loops follow the rules cell by cell: a mark above EvapStep + 2 is counted and, without
// diffusion, lowered by EvapStep (TWorld::EvapStep, world.h); a diffused mark is
// KeptMark(Round(sum of the eight neighbours / 8), TWorld::KeepFactor(rate)), with Round
// halving to even (platform/convert.h). tests/model/reference_world.cpp holds a separate,
// deliberately plain copy of the whole step in extended precision, and the tests compare
// the world against it with the widest vector code, with SSE2 only, and in the build without
// vector code.
//
// On x86-64 the passes use AVX2 where the processor has it and SSE2 otherwise; WebAssembly
// (built with its SIMD) and 64-bit ARM use vectors of four 32-bit lanes. Each instruction
// set's code is a file of its own (field_passes_impl.h). The diffusion makes every cell's
// neighbour sum from column sums (a column's three marks added once), and counts the marks it
// writes for the next drawing pass while they are in the cache.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/extended.h"

namespace trelvash::passes {

/// Round(average * keepFactor), both widened to extended precision and the product kept in
/// it, then at least 1: the second half of the diffusion rule.
std::int32_t KeptMark(std::int64_t average, double keepFactor);

/// KeptMark for the averages 0..kSize-1 at one keepFactor, worked out by KeptMark itself.
class TKeptTable {
 public:
  static constexpr std::int32_t kSize = 4096;

  /// Makes the table hold keepFactor's marks; does nothing when it already holds them.
  void Prepare(double keepFactor);

  std::int32_t Kept(std::int64_t average) const {
    if (static_cast<std::uint64_t>(average) < static_cast<std::uint64_t>(kSize)) {
      return kept_[static_cast<std::size_t>(average)];
    }
    return KeptMark(average, keepFactor_);
  }
  const std::int32_t* Data() const { return kept_.data(); }
  /// Averages 0..Ones()-1 all keep the mark 1.
  std::int32_t Ones() const { return ones_; }
  /// The marks kept by the averages 0..kSmall-1 as bytes, for look-ups held in vector
  /// registers: SmallCount() is kSmall when every one of them fits a byte (as for every keep
  /// factor 0..1), and 0 when one does not.
  static constexpr std::int32_t kSmall = 32;
  const std::uint8_t* SmallBytes() const { return smallBytes_.data(); }
  std::int32_t SmallCount() const { return smallCount_; }

 private:
  std::array<std::int32_t, kSize> kept_{};
  double keepFactor_ = 0;
  bool valid_ = false;
  std::int32_t ones_ = 0;
  std::array<std::uint8_t, kSmall> smallBytes_{};
  std::int32_t smallCount_ = 0;
};

/// The drawing pass's rule on n marks: each mark above evapStep + 2 is counted and, without
/// diffusion, lowered by evapStep. Returns the count. evapStep must lie in 0..2^30.
std::int32_t EvaporateAndCount(std::int32_t* marks, std::size_t n, std::int32_t evapStep,
                               bool diffuseOn);

/// Marks below this are narrow: eight of them add up to less than 2^30, so a neighbour sum
/// and the rounding's small additions fit a 32-bit lane exactly.
inline constexpr std::uint32_t kNarrowLimit = std::uint32_t{1} << 27;

/// Copies n marks and tells whether every one of them is narrow (0..kNarrowLimit - 1).
bool CopyNarrow(const std::int32_t* from, std::int32_t* to, std::int32_t n);

/// What a diffused row adds to the next drawing pass's count: the new marks above
/// evapStep + 2 (evapStep 0..2^30).
struct TRowCount {
  std::int32_t evapStep = 0;
  std::uint32_t count = 0;
};

/// Diffuses one row of cols cells: out gets the new marks from the old marks of the row
/// above (up), the row itself (mid) and the row below (down), none of which may overlap out;
/// the columns wrap round. sums, when not null, gets the neighbour sums. `narrow`: every mark
/// of the three rows is narrow (CopyNarrow). `table` must be prepared for the
/// step's keepFactor. count, when not null, gets the row's count added.
void DiffuseRow(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                std::int32_t* out, TExtended* sums, std::int32_t cols, bool narrow,
                const TKeptTable& table, TRowCount* count = nullptr);

/// DiffuseRow where `down` is the next row of the field itself, still unchanged: its marks
/// are copied into `copy` as they are read, for the next row's diffusion. `narrow` speaks
/// of up and mid only; returns whether down is narrow.
bool DiffuseRowCopying(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                       std::int32_t* copy, std::int32_t* out, TExtended* sums, std::int32_t cols,
                       bool narrow, const TKeptTable& table, TRowCount* count = nullptr);

/// For tests: true keeps the passes to the SSE2 code even where AVX2 is there.
void LimitToBaseVectors(bool limit);

}  // namespace trelvash::passes
