// Checkpoints of a live world: the whole state a world, its picture and its step need to go
// on bit for bit, taken every so many steps as a run goes, so that going back to a step
// restores the nearest checkpoint before it and runs only the steps after it.
//
// What a checkpoint holds: the marks, the neighbour sums, the agents, the generator, the
// step count and the placement seed of the world; what the picture is made from: every
// cell's drawn mark, colour and place in the order of the paintings, and the agents its
// agent layer shows. The session and the chart's counts are not in it: they are the
// history itself, cut at the checkpoint's step when it is restored. The geometry is that of
// the setup they were taken in: a new setup clears them.
//
// The memory stays bounded: the marks, shades and orders are kept packed (runs of equal
// words, the shades of a row as their difference from the row above, the orders as the
// steps between cells), and when the checkpoints would take
// more than their bound the interval doubles and every other one is dropped; the latest
// kRecent are kept at the first interval all the same, so that stepping back from where the
// run stands stays short. A single checkpoint larger than the bound is not kept: going back
// then replays from the setup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/agenten.h"
#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/extended.h"
#include "platform/random.h"

namespace trelvash::live {

/// `count` words packed: runs of 3 or more equal words as a count and the word, the rest
/// as counted literals. With `distance` > 0 each word from the `distance`-th on is first
/// taken as its difference (exclusive or) from the word `distance` before it: a row of a
/// picture from the row above, a cell's row from the cell's above it.
std::vector<std::uint32_t> PackWords(const std::uint32_t* words, std::size_t count,
                                     std::size_t distance = 0);
/// Unpacks what PackWords packed into `count` words at `words`. Throws std::runtime_error
/// when `packed` does not hold exactly `count` words.
void UnpackWords(const std::vector<std::uint32_t>& packed, std::uint32_t* words, std::size_t count,
                 std::size_t distance = 0);

struct TCheckpoint {
  std::int64_t step = 0;  ///< steps since the setup, counted without the world's wrap
  std::int32_t stepCount = 0;
  std::uint32_t placementSeed = 0;
  std::vector<std::uint32_t> marks;   ///< packed
  std::vector<std::uint32_t> nbSums;  ///< packed, three words each (TExtended's bits)
  std::vector<TAgent> agents;
  TRandom random;
  /// What the picture is made from (TFieldPicture::TPaintState), its pixels being made
  /// from it again.
  bool hasPicture = false;
  std::vector<std::uint32_t> drawnMarks;  ///< packed
  std::vector<std::uint32_t> shades;      ///< packed, each row from the row above
  std::vector<std::uint32_t> order;       ///< packed as the steps from one cell to the next
  std::uint64_t paintings = 0;
  std::vector<TAgent> shownAgents;  ///< the agents the agent layer shows

  /// The bytes it takes, its own and those its vectors hold.
  std::size_t Bytes() const;
};

class TCheckpoints {
 public:
  static constexpr std::size_t kDefaultMaxBytes = std::size_t{64} << 20;
  static constexpr std::int64_t kDefaultInterval = 256;
  /// How many of the latest checkpoints keep the first interval when the others are thinned
  /// (fewer when that many would take more than a quarter of the bound).
  static constexpr std::int64_t kRecent = 8;

  /// Keeps at most `maxBytes` bytes of checkpoints, the first every `interval` steps; forgets
  /// those kept. Throws std::invalid_argument for an interval below 1.
  void Configure(std::size_t maxBytes, std::int64_t interval);
  /// Forgets every checkpoint; the interval is the first one again.
  void Clear();

  /// True when a checkpoint falls due after `step` steps: a multiple of the first interval,
  /// none kept there yet. Those off the current interval are dropped again once they are
  /// older than the latest kRecent.
  bool Due(std::int64_t step) const;
  /// Takes the checkpoint of `world` and `picture` after `step` steps, then thins the
  /// checkpoints to the bound. Without memory for it, it is not taken.
  void Take(std::int64_t step, const TWorld& world, const TFieldPicture& picture);
  /// The latest checkpoint at or before `step`; nullptr when there is none.
  const TCheckpoint* AtOrBefore(std::int64_t step) const;
  /// Forgets the checkpoints after `step`: they belong to a future that was dropped.
  void DropAfter(std::int64_t step);
  /// Puts the world and the picture back as the checkpoint holds them. The world must be of
  /// the setup the checkpoint was taken in.
  static void Restore(const TCheckpoint& checkpoint, TWorld& world, TFieldPicture& picture);

  std::size_t Bytes() const { return bytes_; }
  std::size_t MaxBytes() const { return maxBytes_; }
  std::int64_t Interval() const { return interval_; }
  /// The interval Configure was given.
  std::int64_t FirstInterval() const { return firstInterval_; }
  std::size_t Count() const { return kept_.size(); }
  /// The steps of the checkpoints kept, in order.
  std::vector<std::int64_t> Steps() const;

 private:
  /// Drops checkpoints until they fit in the bound, `latest` the step of the newest.
  void Thin(std::int64_t latest);

  std::size_t maxBytes_ = kDefaultMaxBytes;
  std::int64_t firstInterval_ = kDefaultInterval;
  std::int64_t interval_ = kDefaultInterval;
  std::size_t bytes_ = 0;
  /// A checkpoint of this setup did not fit in the bound: none is taken until the next.
  bool tooLarge_ = false;
  /// How many of the latest keep the first interval, from the size of the newest.
  std::int64_t recent_ = kRecent;
  std::vector<TCheckpoint> kept_;  ///< by step
};

}  // namespace trelvash::live
