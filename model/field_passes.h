// The passes over the whole field that a time step makes, in whole-number vector code: the
// evaporation and count of the drawing pass, and the rows of the diffusion. They give
// exactly what the rules give cell by cell in extended precision; the world calls them.
//
// On x86-64 the passes use AVX2 where the processor has it and SSE2 otherwise; elsewhere
// they run as plain loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

 private:
  std::array<std::int32_t, kSize> kept_{};
  double keepFactor_ = 0;
  bool valid_ = false;
  std::int32_t ones_ = 0;
};

/// The drawing pass's rule on n marks: each mark above evapStep + 2 is counted and, without
/// diffusion, lowered by evapStep. Returns the count. evapStep must lie in 0..2^30.
std::int32_t EvaporateAndCount(std::int32_t* marks, std::size_t n, std::int32_t evapStep,
                               bool diffuseOn);

/// Copies n marks and tells whether every one of them lies in 0..2^27 - 1, where a sum of
/// eight of them fits 31 bits.
bool CopyNarrow(const std::int32_t* from, std::int32_t* to, std::int32_t n);

/// Diffuses one row of cols cells: out gets the new marks from the old marks of the row
/// above (up), the row itself (mid) and the row below (down), none of which may overlap out;
/// the columns wrap round. sums, when not null, gets the neighbour sums. `narrow`: every mark
/// of the three rows lies in 0..2^27 - 1 (CopyNarrow). `table` must be prepared for the
/// step's keepFactor.
void DiffuseRow(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                std::int32_t* out, long double* sums, std::int32_t cols, bool narrow,
                const TKeptTable& table);

/// DiffuseRow where `down` is the next row of the field itself, still unchanged: its marks
/// are copied into `copy` as they are read, for the next row's diffusion. `narrow` speaks
/// of up and mid only; returns whether down is narrow.
bool DiffuseRowCopying(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down,
                       std::int32_t* copy, std::int32_t* out, long double* sums,
                       std::int32_t cols, bool narrow, const TKeptTable& table);

/// The first index i in from..n-1 with a[i] != b[i], or n when there is none.
std::int32_t NextDifference(const std::int32_t* a, const std::int32_t* b, std::int32_t from,
                            std::int32_t n);

/// For tests: true keeps the passes to the SSE2 code even where AVX2 is there.
void LimitToBaseVectors(bool limit);
/// Whether the AVX2 code runs.
bool WideVectorsInUse();

}  // namespace trelvash::passes
