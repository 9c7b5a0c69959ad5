// Trail metrics: how the marked cells of the field group into trails, and how many agents
// stand on them.
//
// A cell is marked when its mark lies above the threshold of the drawing pass's count,
// EvapStep(rate) + 2 (model/world.h), so that the marked cells of a step are exactly the
// ones its count counted. A trail is a group of marked cells connected through their eight
// neighbours, the grid wrapping round at both pairs of edges as the agents do: every marked
// cell belongs to exactly one trail, and two marked cells that touch at a side or a corner,
// directly or across an edge of the grid, are in the same one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/agenten.h"
#include "model/grid.h"
#include "model/world.h"
#include "platform/extended.h"

namespace trelvash {

/// The metrics of one field.
struct TTrailMetrics {
  std::int32_t marked = 0;         ///< marked cells
  std::int32_t trails = 0;         ///< trails
  std::int32_t largest = 0;        ///< cells of the largest trail; 0 without a trail
  std::int32_t agents = 0;         ///< agents measured
  std::int32_t agentsOnTrail = 0;  ///< agents standing on a marked cell

  /// The share of the agents that stand on a marked cell, agentsOnTrail / agents in double
  /// precision (the division correctly rounded); 0 without agents.
  double OnTrail() const;

  bool operator==(const TTrailMetrics&) const = default;
};

/// The labelling of trails, with its buffer kept from one field to the next: measuring a
/// field no larger than one measured before allocates nothing. Iterative (union-find over
/// the cells, no recursion), so a trail of any length is safe.
class TTrailCounter {
 public:
  /// The metrics of a cols x rows field stored row by row (marks[y * cols + x]) where a
  /// cell is marked when its mark lies above `threshold`, with `agents` standing on their
  /// cells (an agent outside the grid stands on no marked cell). Throws
  /// std::invalid_argument for a negative size or a field of more than 2^31 - 1 cells.
  TTrailMetrics Measure(const std::int32_t* marks, std::int32_t cols, std::int32_t rows,
                        std::int32_t threshold, std::span<const TAgent> agents);
  TTrailMetrics Measure(const TGrid<std::int32_t>& marks, std::int32_t threshold,
                        std::span<const TAgent> agents) {
    return Measure(marks.Data(), marks.Cols(), marks.Rows(), threshold, agents);
  }

  /// Gives the buffer back.
  void Release() { std::vector<std::int32_t>().swap(parent_); }

 private:
  /// Per cell of the latest field: the cell's parent in its trail's tree, or, at the root,
  /// minus the trail's size. Entries of cells that are not marked are not looked at.
  std::vector<std::int32_t> parent_;
};

/// Takes the trail metrics of chosen steps of a run at their observation point, and hands
/// each to a sink. The steps measured are those whose stepCount (the steps done before
/// them, the number trelvash-batch's CSV shows) is a multiple of `every`, and the step
/// `last`; other steps cost a comparison.
///
/// With diffusion off the drawing pass lowers every mark it counts by EvapStep before the
/// observation point, and the marks it counted can no longer be told from the others. So the
/// driver calls BeforeStep before each DoStep; for a measured step with diffusion off it
/// keeps a copy of the marks as the pass is about to find them, and the step is measured on
/// that copy (the agents have not moved yet at the observation point, so they stand where
/// they stood). With diffusion on the pass changes no mark and the field is measured as it
/// is. In both cases the marked cells found are checked against the step's count.
class TTrailObserver final : public TWorldObserver {
 public:
  /// Receives a measured step's stepCount and its metrics; `marked` is the step's count.
  using TSink = std::function<void(std::int32_t step, const TTrailMetrics& metrics)>;

  /// `every` below 1 is taken as 1.
  TTrailObserver(std::int32_t every, std::int32_t last, TSink sink);

  /// The bytes the observer's buffers take on a field of `cells` cells.
  static TExtended Bytes(std::int64_t cells, bool diffuseOn) {
    return TExtended(cells) * sizeof(std::int32_t) * (diffuseOn ? 1 : 2);
  }

  /// Whether the step with this stepCount is measured.
  bool Measures(std::int32_t step) const { return step % every_ == 0 || step == last_; }

  /// To be called before every DoStep of the observed world, with the step's parameters.
  void BeforeStep(const TWorld& world, const RunParams& params);

  /// Empty, or the first fault found: a measured step with diffusion off whose BeforeStep
  /// was missed, or marked cells that disagree with the step's count. A faulty step is not
  /// handed to the sink.
  const std::string& Fault() const { return fault_; }

  // --- TWorldObserver ----------------------------------------------------------------------
  void Observe(const TWorld& world, const RunParams& params, std::int32_t markedCount) override;

 private:
  std::int32_t every_;
  std::int32_t last_;
  TSink sink_;
  TTrailCounter counter_;
  std::vector<std::int32_t> before_;        ///< the marks before the drawing pass of beforeStep_
  std::optional<std::int32_t> beforeStep_;  ///< the step whose marks before_ holds
  std::string fault_;
};

}  // namespace trelvash
