/*
 * Groups marked cells of a wrapping grid into connected trails with a union-find forest held in
 * one integer array, and passes the results of chosen steps to a callback. The counter makes each
 * marked cell a root, joins touching cells, then reads trail count and sizes off the roots that
 * remain. The observer chooses the field: the live marks with diffusion on, the copy taken by
 * BeforeStep with it off. A result reaches the sink only if its marked cells equal the step's own
 * count.
 */
#include "metrics/trail_metrics.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace trelvash {

namespace {

/// The root of cell i's tree, halving the path on the way.
std::int32_t Root(std::int32_t* parent, std::int32_t i) {
  while (parent[i] >= 0) {
    const std::int32_t up = parent[i];
    // Only a non-root parent is skipped: copying a root's negative size into i would turn i into a
    // false root. In a chain 5 -> 3 -> 2 -> 0, cell 5 is repointed to 2, and the walk goes on from
    // there.
    if (parent[up] >= 0) parent[i] = parent[up];
    i = parent[i];
  }
  return i;
}

/// Joins the trees of the marked cells a and b, the smaller under the larger.
void Join(std::int32_t* parent, std::int32_t a, std::int32_t b) {
  a = Root(parent, a);
  b = Root(parent, b);
  // Joining a root to itself would make it its own parent, and Root would then never end.
  if (a == b) return;
  // Roots hold minus their tree's size: the more negative, the larger.
  if (parent[a] > parent[b]) std::swap(a, b);
  // The size must be added before the next line overwrites it: roots holding -3 and -2 leave -5.
  parent[a] += parent[b];
  parent[b] = a;
}

}  // namespace

double TTrailMetrics::OnTrail() const {
  if (agents <= 0) return 0.0;
  return static_cast<double>(agentsOnTrail) / static_cast<double>(agents);
}

// --- TTrailCounter -------------------------------------------------------------------------

TTrailMetrics TTrailCounter::Measure(const std::int32_t* marks, std::int32_t cols,
                                     std::int32_t rows, std::int32_t threshold,
                                     std::span<const TAgent> agents) {
  if (cols < 0 || rows < 0) {
    throw std::invalid_argument("a field of " + std::to_string(cols) + " x " +
                                std::to_string(rows) + " cells");
  }
  const std::int64_t cells = std::int64_t{cols} * rows;
  // Within this limit every cell index and every trail size fits in 32 bits.
  if (cells > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument("a field of " + std::to_string(cells) +
                                " cells is too large to label");
  }
  TTrailMetrics result;
  result.agents = static_cast<std::int32_t>(
      std::min<std::size_t>(agents.size(), std::numeric_limits<std::int32_t>::max()));
  if (cells == 0) return result;
  // The buffer only grows and is not cleared, so unmarked cells may hold stale entries; each read
  // of a cell's entry is guarded by marked().
  if (parent_.size() < static_cast<std::size_t>(cells)) {
    parent_.resize(static_cast<std::size_t>(cells));
  }
  std::int32_t* parent = parent_.data();
  const auto marked = [&](std::int32_t i) { return marks[i] > threshold; };

  // Every marked cell starts as a trail of its own.
  for (std::int32_t i = 0; i < cells; ++i) {
    if (marked(i)) {
      parent[i] = -1;
      ++result.marked;
    }
  }
  // Each pair of neighbours is one cell and its right, lower-left, lower or lower-right
  // neighbour, wrapped: joining those joins every pair of the eight-neighbourhood.
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::int32_t down = (y + 1 == rows ? 0 : y + 1) * cols;
    const std::int32_t here = y * cols;
    for (std::int32_t x = 0; x < cols; ++x) {
      const std::int32_t i = here + x;
      if (!marked(i)) continue;
      const std::int32_t left = x == 0 ? cols - 1 : x - 1;
      const std::int32_t right = x + 1 == cols ? 0 : x + 1;
      // On a grid one or two cells wide or high, a neighbour can be the cell itself or come up
      // twice; Join ignores such repeats.
      if (marked(here + right)) Join(parent, i, here + right);
      if (marked(down + left)) Join(parent, i, down + left);
      if (marked(down + x)) Join(parent, i, down + x);
      if (marked(down + right)) Join(parent, i, down + right);
    }
  }
  for (std::int32_t i = 0; i < cells; ++i) {
    if (marked(i) && parent[i] < 0) {
      ++result.trails;
      result.largest = std::max(result.largest, -parent[i]);
    }
  }
  for (std::size_t a = 0; a < static_cast<std::size_t>(result.agents); ++a) {
    const TAgent& agent = agents[a];
    // The bounds are tested first, so an agent outside the grid never indexes marks.
    if (agent.cellX >= 0 && agent.cellX < cols && agent.cellY >= 0 && agent.cellY < rows &&
        marked(agent.cellY * cols + agent.cellX)) {
      ++result.agentsOnTrail;
    }
  }
  return result;
}

// --- TTrailObserver ------------------------------------------------------------------------

TTrailObserver::TTrailObserver(std::int32_t every, std::int32_t last, TSink sink)
    : every_(std::max(every, 1)), last_(last), sink_(std::move(sink)) {}

void TTrailObserver::BeforeStep(const TWorld& world, const RunParams& params) {
  if (params.diffuseOn || !Measures(world.stepCount) || !world.HasWorld()) return;
  const TGrid<std::int32_t>& marks = world.cells.marks;
  before_.assign(marks.Data(), marks.Data() + marks.Size());
  beforeStep_ = world.stepCount;
}

void TTrailObserver::Observe(const TWorld& world, const RunParams& params,
                             std::int32_t markedCount) {
  const std::int32_t step = world.stepCount;
  if (!Measures(step)) return;
  const TGrid<std::int32_t>& marks = world.cells.marks;
  const std::int32_t* field = marks.Data();
  if (!params.diffuseOn) {
    // The copy counts only if it was taken for this very step and has the field's size.
    if (beforeStep_ != step || before_.size() != marks.Size()) {
      if (fault_.empty()) {
        fault_ = "step " + std::to_string(step) +
                 " was to be measured with diffusion off, but its marks before the drawing "
                 "pass were not kept";
      }
      return;
    }
    field = before_.data();
  }
  TTrailMetrics metrics;
  try {
    metrics = counter_.Measure(field, marks.Cols(), marks.Rows(),
                               TWorld::EvapStep(params.evaporateRate) + 2, world.agents);
  } catch (const std::exception& e) {
    if (fault_.empty()) fault_ = "step " + std::to_string(step) + ": " + e.what();
    return;
  }
  // A copy serves one measurement; observing the same step again needs a new BeforeStep.
  beforeStep_.reset();
  if (metrics.marked != markedCount) {
    if (fault_.empty()) {
      fault_ = "step " + std::to_string(step) + ": " + std::to_string(metrics.marked) +
               " marked cells found, but the step counted " + std::to_string(markedCount);
    }
    return;
  }
  if (sink_) sink_(step, metrics);
}

}  // namespace trelvash
