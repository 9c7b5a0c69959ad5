// The moves of many agents on the bands' threads, with the results of moving them one after
// another in list order.
//
// Why that can be done at all. In a step every agent sniffs from the cell it stands on at
// the step's start and drops its mark on that same cell as it leaves it; where it goes
// decides nothing about the marks of the step. So the marks that agent j smells on a cell
// are the cell's mark at the step's start with the drops of the agents before j that stand
// on that cell, applied in list order; and the generator's outputs that j draws follow from
// how many the agents before it draw, which each one's cone sum decides.
//
// How. The agents are sorted, in list order, into the bands of rows they stand in (chunk by
// chunk, on every thread). Each band then goes through its agents in list order: it reads
// their cones, from its own rows and from copies of the two rows just outside it, and drops
// their marks on its rows; it also follows, in list order, the drops of the agents on the two
// outside rows in its copies. Every cone so reads what it would one agent after another, and
// every mark of the band ends as it would. Then the outputs of the generator that the step
// draws are taken at once, and the agents turn and step, chunk by chunk, each from its cone
// and its own outputs.
#include "band_moves.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "band_pool.h"
#include "cone_table.h"
#include "heading_rules.h"
#include "platform/memory.h"

namespace trelvash {

TExtended TWorld::TMoveScratch::Bytes(std::size_t agentCount, std::int32_t bandCount,
                                      std::int32_t colCount, std::int32_t rowCount) {
  // For each agent: two entries, a cone's marks, a sum, three outputs.
  constexpr std::size_t kBytesPerAgent =
      2 * sizeof(TEntry) + kSniffedWords * sizeof(std::int32_t) + 3 * sizeof(std::uint32_t);
  return TExtended(agentCount) * kBytesPerAgent +
         TExtended(bandCount) * bandCount * sizeof(std::uint32_t) +
         TExtended(bandCount) * colCount * 2 * sizeof(std::int32_t) +
         TExtended(rowCount) * 2 * sizeof(std::int32_t);
}

void TWorld::TMoveScratch::Size(const TWorld& world) {
  agents = world.agents.size();
  bands = world.bands_;
  cols = world.cellsX;
  rows = world.cellsY;
  const auto bandCount = static_cast<std::size_t>(bands);
  rowBand.assign(static_cast<std::size_t>(rows), 0);
  rowEdge.assign(static_cast<std::size_t>(rows), -1);
  for (std::int32_t b = 0; b < bands; ++b) {
    const std::int32_t first = world.BandRow(b);
    const std::int32_t last = world.BandRow(b + 1);
    for (std::int32_t y = first; y < last; ++y) rowBand[static_cast<std::size_t>(y)] = b;
    // The first row lies just below the band before (the last band's below is row 0); the
    // last row just above the band after.
    rowEdge[static_cast<std::size_t>(first)] = b == 0 ? bands - 1 : b - 1;
    rowEdge[static_cast<std::size_t>(last - 1)] = b == bands - 1 ? 0 : b + 1;
  }
  outside.assign(2 * bandCount * static_cast<std::size_t>(cols), 0);
  counts.assign(bandCount * bandCount, 0);
  bandStart.assign(bandCount + 1, 0);
  entries.assign(2 * agents, TEntry{});
  sniffed.assign(kSniffedWords * agents, 0);
  drawStart.assign(bandCount + 1, 0);
  draws.assign(3 * agents, 0);
  refused.assign(bandCount, 0);
}

void TWorld::SizeMoveScratch() {
  const std::size_t count = agents.size();
  const bool threaded = bands_ > 1 && pool_ && cellsY >= 2 * bands_ && count >= kThreadedAgents;
  if (!threaded) {
    moveScratch_.reset();
    return;
  }
  if (moveScratch_ && moveScratch_->Fits(*this)) return;
  moveScratch_.reset();
  // The scratch is a help, not a need: where it would take a large part of the machine, or
  // cannot be had, the agents move one after another.
  if (TMoveScratch::Bytes(count, bands_, cellsX, cellsY) > TExtended(PhysicalMemory()) / 8) return;
  try {
    auto scratch = std::make_unique<TMoveScratch>();
    scratch->Size(*this);
    moveScratch_ = std::move(scratch);
  } catch (const std::bad_alloc&) {
    // No room: one after another.
  }
}

template <TSniffRule kRule>
bool TWorld::MoveInBands(const RunParams& params) {
  TMoveScratch* const s = moveScratch_.get();
  const std::size_t count = agents.size();
  if (!s || !pool_ || bands_ < 2 || cellsY < 2 * bands_ || count < kThreadedAgents ||
      !s->Fits(*this)) {
    return false;
  }
  const TConeTable& cones = *coneTable_;
  // What an agent smelt: its cone's sum in two words, then the marks of the widest cone.
  const std::size_t stride = 2 + cones.Width();
  const std::int32_t bands = bands_;
  const std::int32_t cols = cellsX;
  const std::int32_t rows = cellsY;
  const auto bandCount = static_cast<std::size_t>(bands);
  const std::size_t kEdge = TMoveScratch::kEdge;
  TAgent* const list = agents.data();
  const auto chunkBegin = [&](std::int32_t c) {
    return count * static_cast<std::size_t>(c) / bandCount;
  };

  // Each chunk counts its agents' entries in every band, and looks for an agent that the
  // moves one by one must report.
  auto countEntries = [&](std::int32_t c) {
    std::uint32_t* const counts = s->counts.data() + static_cast<std::size_t>(c) * bandCount;
    std::fill_n(counts, bandCount, 0u);
    std::uint8_t refused = 0;
    for (std::size_t j = chunkBegin(c), end = chunkBegin(c + 1); j < end; ++j) {
      const TAgent& agent = list[j];
      if (static_cast<std::uint32_t>(agent.cellX) >= static_cast<std::uint32_t>(cols) ||
          static_cast<std::uint32_t>(agent.cellY) >= static_cast<std::uint32_t>(rows) ||
          static_cast<std::uint32_t>(agent.heading) > 360u) {
        refused = 1;
        break;
      }
      const auto y = static_cast<std::size_t>(agent.cellY);
      ++counts[static_cast<std::size_t>(s->rowBand[y])];
      if (s->rowEdge[y] >= 0) ++counts[static_cast<std::size_t>(s->rowEdge[y])];
    }
    s->refused[static_cast<std::size_t>(c)] = refused;
  };
  RunBands(countEntries);
  for (std::size_t c = 0; c < bandCount; ++c) {
    if (s->refused[c]) return false;
  }
  // Band by band, chunk by chunk: where each chunk's entries for a band go.
  std::uint32_t total = 0;
  for (std::size_t b = 0; b < bandCount; ++b) {
    s->bandStart[b] = total;
    for (std::size_t c = 0; c < bandCount; ++c) {
      std::uint32_t& at = s->counts[c * bandCount + b];
      const std::uint32_t entries = at;
      at = total;
      total += entries;
    }
  }
  s->bandStart[bandCount] = total;
  auto sortEntries = [&](std::int32_t c) {
    std::uint32_t* const at = s->counts.data() + static_cast<std::size_t>(c) * bandCount;
    TMoveScratch::TEntry* const entries = s->entries.data();
    for (std::size_t j = chunkBegin(c), end = chunkBegin(c + 1); j < end; ++j) {
      const TAgent& agent = list[j];
      const auto y = static_cast<std::size_t>(agent.cellY);
      TMoveScratch::TEntry entry{static_cast<std::uint32_t>(j), agent.cellX, agent.cellY,
                                 agent.heading};
      entries[at[static_cast<std::size_t>(s->rowBand[y])]++] = entry;
      if (s->rowEdge[y] >= 0) {
        entry.index |= kEdge;
        entries[at[static_cast<std::size_t>(s->rowEdge[y])]++] = entry;
      }
    }
  };
  RunBands(sortEntries);

  // The rows just outside each band, as they stand, before any band drops a mark.
  std::int32_t* const marks = cells.marks.Data();
  const auto colCount = static_cast<std::size_t>(cols);
  const auto row = [&](std::int32_t y) { return marks + static_cast<std::size_t>(y) * colCount; };
  const auto outside = [&](std::int32_t b, std::size_t k) {
    return s->outside.data() + (static_cast<std::size_t>(b) * 2 + k) * colCount;
  };
  const auto aboveRow = [&](std::int32_t b) { return b == 0 ? rows - 1 : BandRow(b) - 1; };
  const auto belowRow = [&](std::int32_t b) { return b == bands - 1 ? 0 : BandRow(b + 1); };
  auto copyOutside = [&](std::int32_t b) {
    std::memcpy(outside(b, 0), row(aboveRow(b)), colCount * sizeof(std::int32_t));
    std::memcpy(outside(b, 1), row(belowRow(b)), colCount * sizeof(std::int32_t));
  };
  RunBands(copyOutside);

  // Sniffing and dropping, band by band.
  const std::int32_t strength = params.markStrength;
  auto sniffAndDrop = [&](std::int32_t b) {
    const std::int32_t first = BandRow(b);
    const std::int32_t last = BandRow(b + 1);
    const std::int32_t above = aboveRow(b);
    std::int32_t* const aboveCopy = outside(b, 0);
    std::int32_t* const belowCopy = outside(b, 1);
    const TMoveScratch::TEntry* const entries = s->entries.data();
    const std::size_t end = s->bandStart[static_cast<std::size_t>(b) + 1];
    for (std::size_t k = s->bandStart[static_cast<std::size_t>(b)]; k < end; ++k) {
      const TMoveScratch::TEntry& agent = entries[k];
      const std::size_t j = agent.index & ~kEdge;
      const auto x = static_cast<std::size_t>(agent.cellX);
      const std::int32_t y = agent.cellY;
      if (agent.index & kEdge) {
        moves::Drop((y == above ? aboveCopy : belowCopy)[x], strength);
        continue;
      }
      std::int32_t* const mid = row(y);
      const std::int32_t* const around[3] = {y == first ? aboveCopy : mid - colCount, mid,
                                             y + 1 == last ? belowCopy : mid + colCount};
      const TConeTable::TShape& shape = cones.Cone(agent.heading);
      std::int32_t* const cone = s->sniffed.data() + j * stride + 2;
      std::int64_t sum = 0;
      for (std::size_t i = 0; i < shape.dirs.size(); ++i) {
        std::int32_t cx = agent.cellX + shape.dirs[i].dx;
        cx = cx < 0 ? cx + cols : (cx >= cols ? cx - cols : cx);
        const std::int32_t mark = around[shape.dirs[i].dy + 1][cx];
        cone[i] = mark;
        sum += mark;
      }
      std::memcpy(cone - 2, &sum, sizeof sum);
      moves::Drop(mid[x], strength);
    }
  };
  RunBands(sniffAndDrop);

  // The generator's outputs of the step: how many each chunk draws, then all at once. Hill
  // climbing and the random walk both draw two, so with hill climbing the cones need not be
  // looked at.
  const rules::TTurning turning = moves::Turning(params);
  if constexpr (kRule == TSniffRule::HillClimbing) {
    for (std::int32_t c = 0; c <= bands; ++c) {
      s->drawStart[static_cast<std::size_t>(c)] = 2 * std::uint64_t{chunkBegin(c)};
    }
  } else {
    auto countDraws = [&](std::int32_t c) {
      std::uint64_t drawn = 0;
      for (std::size_t j = chunkBegin(c), end = chunkBegin(c + 1); j < end; ++j) {
        std::int64_t sum = 0;
        std::memcpy(&sum, s->sniffed.data() + j * stride, sizeof sum);
        drawn += rules::DrawsOfTurn<kRule>(sum, turning);
      }
      s->drawStart[static_cast<std::size_t>(c) + 1] = drawn;
    };
    RunBands(countDraws);
    s->drawStart[0] = 0;
    for (std::size_t c = 0; c < bandCount; ++c) s->drawStart[c + 1] += s->drawStart[c];
  }
  random.Take(s->draws.data(), static_cast<std::size_t>(s->drawStart[bandCount]));

  // Turning and stepping, chunk by chunk.
  auto turnAndStep = [&](std::int32_t c) {
    rules::TDrawnOutputs drawn{s->draws.data() + s->drawStart[static_cast<std::size_t>(c)]};
    TCone cone;
    for (std::size_t j = chunkBegin(c), end = chunkBegin(c + 1); j < end; ++j) {
      TAgent& agent = list[j];
      const TConeTable::TShape& shape = cones.Cone(agent.heading);
      const std::size_t n = shape.dirs.size();
      cone.marks.resize(n);
      const std::int32_t* const sniffed = s->sniffed.data() + j * stride;
      std::memcpy(&cone.sniffSum, sniffed, sizeof cone.sniffSum);
      std::copy_n(sniffed + 2, n, &cone.marks[0]);
      rules::ChangeHeading<kRule>(agent, drawn, shape.dirs, cone, turning);
      moves::StepOn(*this, agent);
    }
  };
  RunBands(turnAndStep);
  movedOnThreads_ = true;
  return true;
}

template bool TWorld::MoveInBands<TSniffRule::None>(const RunParams&);
template bool TWorld::MoveInBands<TSniffRule::RouletteWheel>(const RunParams&);
template bool TWorld::MoveInBands<TSniffRule::HillClimbing>(const RunParams&);

}  // namespace trelvash
