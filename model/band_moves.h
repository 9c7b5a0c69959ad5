// What the moves one agent after another (world.cpp) and the moves on threads
// (band_moves.cpp) share, and the latter's scratch. The world's own business: nothing
// outside model/ includes this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "band_pool.h"
#include "heading_rules.h"
#include "model/world.h"
#include "platform/extended.h"

namespace trelvash {

namespace moves {

/// The run parameters that turn the agents in a step.
inline rules::TTurning Turning(const RunParams& params) {
  rules::TTurning turning;
  turning.angleThreshold = params.angleThreshold;
  turning.wiggleThreshold = params.wiggleThreshold;
  turning.sniffThreshold = params.sniffThreshold;
  return turning;
}

/// An agent's mark on the cell it leaves; a mark saturates at the 32-bit maximum.
inline void Drop(std::int32_t& mark, std::int32_t strength) {
  mark = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::int64_t{mark} + strength, std::numeric_limits<std::int32_t>::max()));
}

/// The agent steps by its step onto the neighbouring cell, across the wrap, and its centre
/// follows.
inline void StepOn(const TWorld& world, TAgent& agent) {
  std::int32_t x = agent.cellX + agent.stepX;
  std::int32_t y = agent.cellY + agent.stepY;
  world.WrapCoords(x, y);
  agent.cellX = x;
  agent.cellY = y;
  agent.SetPosX(x * world.cellSize + world.halfCell);
  agent.SetPosY(y * world.cellSize + world.halfCell);
}

}  // namespace moves

/// Sized once for the agents and bands (SizeMoveScratch), so that a step allocates nothing.
/// The agents are split into as many chunks as there are bands: chunk c is the agents
/// agents.size() * c / bands up to agents.size() * (c + 1) / bands, in list order.
struct TWorld::TMoveScratch {
  /// An entry of a band's list that stands for an agent on a row just outside the band,
  /// whose drop the band follows in a copy of that row: the agent's index with this bit.
  static constexpr std::uint32_t kEdge = 0x80000000u;
  /// The words of `sniffed` for each agent: its cone's sum (two) and at most eight marks.
  static constexpr std::size_t kSniffedWords = 2 + TConeArray<std::int32_t>::kCapacity;

  std::size_t agents = 0;  ///< what the scratch is sized for
  std::int32_t bands = 0;
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  std::vector<std::int32_t> rowBand;  ///< for each row, the band it lies in
  std::vector<std::int32_t> rowEdge;  ///< for each row, the band it lies just outside, or -1
  /// For each band, copies of the row above it and of the row below it.
  std::vector<std::int32_t> outside;
  /// bands x bands: how many entries chunk c (the row) gives band b (the column); then where
  /// the chunk's first entry for the band goes in `entries`.
  std::vector<std::uint32_t> counts;
  std::vector<std::uint32_t> bandStart;  ///< bands + 1: where each band's entries begin
  /// An agent in a band's list: its index (with kEdge for an agent outside the band), and
  /// what the band reads of it, so that a band reads its list from front to back.
  struct TEntry {
    std::uint32_t index;
    std::int32_t cellX;
    std::int32_t cellY;
    std::int32_t heading;
  };
  std::vector<TEntry> entries;  ///< each band's agents in list order; at most 2 an agent
  /// For each agent, what it smelt: the sum of its cone (an int64 in two words) and the
  /// cone's marks, two words more than the step's widest cone apart.
  std::vector<std::int32_t> sniffed;
  std::vector<std::uint64_t> drawStart;  ///< bands + 1: each chunk's first output in `draws`
  std::vector<std::uint32_t> draws;      ///< the step's outputs of the generator; 3 an agent
  std::vector<std::uint8_t> refused;     ///< for each chunk: an agent the moves cannot take

  /// The bytes of a scratch for these agents, bands, columns and rows.
  static TExtended Bytes(std::size_t agentCount, std::int32_t bandCount, std::int32_t colCount,
                         std::int32_t rowCount);
  /// Sizes every part for the world's agents, bands and grid; throws std::bad_alloc.
  void Size(const TWorld& world);
  /// Whether it is sized for the world as it stands.
  bool Fits(const TWorld& world) const {
    return agents == world.agents.size() && bands == world.bands_ && cols == world.cellsX &&
           rows == world.cellsY;
  }
};

template <class Band>
void TWorld::RunBands(Band& band) {
  if (bands_ > 1 && pool_) {
    pool_->Run(bands_, band);
  } else {
    for (std::int32_t b = 0; b < bands_; ++b) band(b);
  }
}

}  // namespace trelvash
