// The agent's heading rules as inline functions: the world's step runs them for every agent
// without a call each, and TAgent's rule methods are these same functions. The world's own
// business: nothing outside model/ includes this header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "model/agenten.h"
#include "platform/random.h"

namespace trelvash::rules {

/// What the rules look up, worked out once for the program: the step of every heading that
/// turns and pictures meet, and the heading of every neighbour offset.
class THeadingTables {
 public:
  static const THeadingTables& Get();

  /// HeadingStep(heading); headings beyond the table are worked out on the spot.
  TCellOffset Step(std::int32_t heading) const {
    if (heading < kLow || heading >= kHigh) return ComputeStep(heading);
    return TCellOffset{steps_[heading - kLow][0], steps_[heading - kLow][1]};
  }

  /// Round(atan2(dy, dx) in degrees): the row offset as y, the column offset as x, so that
  /// (1, 1) is 45 degrees, down and to the right.
  std::int32_t Heading(TCellOffset offset) const {
    if (offset.dx < -1 || offset.dx > 1 || offset.dy < -1 || offset.dy > 1) {
      return ComputeHeading(offset);
    }
    return headings_[(offset.dy + 1) * 3 + (offset.dx + 1)];
  }

  static TCellOffset ComputeStep(std::int32_t heading);
  static std::int32_t ComputeHeading(TCellOffset offset);

 private:
  THeadingTables();

  // A heading 0..360 turned by up to 180 either way, and some room.
  static constexpr std::int32_t kLow = -720;
  static constexpr std::int32_t kHigh = 1080;
  std::int8_t steps_[kHigh - kLow][2];
  std::int32_t headings_[9];  ///< indexed (dy + 1) * 3 + (dx + 1)
};

/// The run parameters that turn the agents, taken once for a step.
struct TTurning {
  std::int32_t angleThreshold = 0;
  std::int32_t wiggleThreshold = 0;
  std::int32_t sniffThreshold = 0;
  const THeadingTables* tables = &THeadingTables::Get();
};

// Headings and limits within their ranges never come near the 32-bit ends; a caller that
// passes wild values gets a saturated heading rather than an overflow.
inline std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The rules draw from `random`, the world's TRandom or anything else with its Random(n): the
// moves on threads hand each agent the outputs it would have drawn (TDrawnOutputs).

/// Draws the size first, then the side; a turn of 0 is twice as likely as any other value.
template <class TDraws>
inline void RandomTurn(TAgent& agent, TDraws& random, std::int32_t limit) {
  const std::int32_t size = random.Random(Saturate(std::int64_t{limit} + 1));
  const std::int32_t side = random.Random(2);
  agent.SetHeading(Saturate(std::int64_t{agent.heading} + (side == 1 ? size : -size)));
}

/// Heads for the chosen neighbour, wiggles, and steps onto it.
template <class TDraws>
inline void FollowEntry(TAgent& agent, TDraws& random, TCellOffset chosen,
                        const TTurning& turning) {
  agent.SetHeading(turning.tables->Heading(chosen));
  RandomTurn(agent, random, turning.wiggleThreshold);
  // The move goes exactly to the chosen neighbour; the wiggle only shapes the next cone.
  agent.SetStepX(chosen.dx);
  agent.SetStepY(chosen.dy);
}

/// The roulette walk over the first n entries of the cone for the draw r: the first entry
/// whose running sum of shares reaches r, or `last` when none does. Each share is worked out
/// when the walk reaches it, and the running sum is kept in extended precision.
inline std::size_t RouletteEntryByShares(const TCone& cone, std::size_t n, std::size_t last,
                                         std::int32_t r) {
  TExtended running = 0;
  for (std::size_t i = 0; i < n; ++i) {
    running += cone.Share(i);
    if (running >= r) return i;
  }
  return last;
}

/// RouletteEntryByShares, decided with whole numbers wherever they decide it, as they do
/// for every cone a step meets but a few.
///
/// Why. Take marks m_i >= 0, a sum S > 0 and r in 0..100, and let M_k be m_0 + ... + m_k and
/// T_k = 100 M_k / S, the exact running sum of the exact shares 100 m_i / S. A share is
/// m_i / S rounded to extended precision, times 100 rounded again, then rounded to a double:
/// relative errors of at most 2^-64, 2^-64 and 2^-53 (none of the values comes near a
/// subnormal or beyond the range), so a share is within 2^-52.9 of its exact value, relative
/// to it. The running sum adds at most 8 of them, each sum rounded to extended precision
/// (at most 2^-64 relative); with every share at least 0 the running sum R_k so lies within
/// 2^-52 T_k of T_k. Now let D = 100 M_k - r S, a whole number. When D >= 1, T_k - r = D / S
/// >= 1 / S, which is more than 2^-52 T_k = 2^-52 * 100 M_k / S as long as 100 M_k < 2^52;
/// M_k is at most 8 (2^31 - 1) < 2^34, so R_k > r: the walk stops at k. When D <= -1, R_k < r
/// the same way, and the walk goes on. Only D = 0 (T_k exactly r) leaves it to the roundings,
/// which go either way (with marks 1, 5 and 6 and r = 50 the first two shares add up to just
/// below 50), and then the walk is made with the shares. A cone with a mark below 0, a sum
/// not above 0 or beyond 2^40, or r outside 0..100 is walked with the shares too.
inline std::size_t RouletteEntry(const TCone& cone, std::size_t n, std::size_t last,
                                 std::int32_t r) {
  const std::int64_t sum = cone.sniffSum;
  if (sum <= 0 || sum > (std::int64_t{1} << 40) || r < 0 || r > 100) {
    return RouletteEntryByShares(cone, n, last, r);
  }
  const std::int64_t target = std::int64_t{r} * sum;
  std::int64_t running = 0;  // M_k
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t mark = cone.marks[i];
    if (mark < 0) return RouletteEntryByShares(cone, n, last, r);
    running += mark;
    const std::int64_t d = 100 * running - target;
    if (d > 0) return i;
    if (d == 0) return RouletteEntryByShares(cone, n, last, r);
  }
  return last;
}

/// The rules read a cone's neighbours from `dirs`, which is cone.sniffDirs or the cone shape
/// the sniff was read through (the world's step, which so copies no neighbours).
template <class TDraws>
inline void RouletteWheel(TAgent& agent, TDraws& random, const TConeArray<TCellOffset>& dirs,
                          const TCone& cone, const TTurning& turning) {
  const std::int32_t r = random.Random(100);
  if (dirs.empty()) return;
  // With shares adding up to 100 and r at most 99 the walk stops inside the cone; without
  // a positive share it runs off the end and the last entry is taken.
  const std::size_t n = std::min(dirs.size(), cone.marks.size());
  FollowEntry(agent, random, dirs[RouletteEntry(cone, n, dirs.size() - 1, r)], turning);
}

template <class TDraws>
inline void HillClimbing(TAgent& agent, TDraws& random, const TConeArray<TCellOffset>& dirs,
                         const TCone& cone, const TTurning& turning) {
  if (dirs.empty()) return;
  // The first of several equal largest shares wins; without a positive share, the first
  // entry. A share is its mark over the sum, the same positive number for every entry, and
  // two different 32-bit marks differ by at least a 2^31st part, far more than the two
  // roundings of a share can blur: so the largest share is the largest mark, and equal
  // shares are equal marks. The marks are compared, with no division.
  std::size_t entry = 0;
  if (cone.sniffSum > 0) {
    const std::size_t n = std::min(dirs.size(), cone.marks.size());
    std::int32_t best = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Which mark is larger is anybody's guess: choose without a branch.
      const bool larger = cone.marks[i] > best;
      best = larger ? cone.marks[i] : best;
      entry = larger ? i : entry;
    }
  }
  FollowEntry(agent, random, dirs[entry], turning);
}

template <class TDraws>
inline void RandomWalk(TAgent& agent, TDraws& random, const TTurning& turning) {
  RandomTurn(agent, random, turning.angleThreshold);
  // The step follows the heading as it stands now, before ChangeHeading folds it into 0..360.
  const TCellOffset step = turning.tables->Step(agent.heading);
  agent.SetStepX(step.dx);
  agent.SetStepY(step.dy);
}

/// TAgent::ChangeHeading with the rule fixed for the step.
template <TSniffRule kRule, class TDraws>
inline void ChangeHeading(TAgent& agent, TDraws& random, const TConeArray<TCellOffset>& dirs,
                          const TCone& cone, const TTurning& turning) {
  // A sum equal to the threshold is too little to follow.
  if (cone.sniffSum <= turning.sniffThreshold) {
    RandomWalk(agent, random, turning);
  } else if constexpr (kRule == TSniffRule::RouletteWheel) {
    RouletteWheel(agent, random, dirs, cone, turning);
  } else if constexpr (kRule == TSniffRule::HillClimbing) {
    HillClimbing(agent, random, dirs, cone, turning);
  }
  // One correction on each side; 360 stays 360.
  if (agent.heading < 0) agent.SetHeading(Saturate(std::int64_t{agent.heading} + 360));
  if (agent.heading > 360) agent.SetHeading(agent.heading - 360);
}

/// Outputs of the generator drawn beforehand, handed out in turn as TRandom would hand them.
struct TDrawnOutputs {
  const std::uint32_t* next = nullptr;
  std::int32_t Random(std::int32_t n) { return TRandom::Scale(*next++, n); }
};

/// How many outputs ChangeHeading<kRule> draws for a cone (never empty: every cone holds
/// the neighbour ahead) whose marks add up to `sum`.
template <TSniffRule kRule>
inline std::uint32_t DrawsOfTurn(std::int64_t sum, const TTurning& turning) {
  if (sum <= turning.sniffThreshold) return 2;                 // RandomWalk: size and side
  if constexpr (kRule == TSniffRule::RouletteWheel) return 3;  // the entry, size and side
  if constexpr (kRule == TSniffRule::HillClimbing) return 2;
  return 0;
}

}  // namespace trelvash::rules
