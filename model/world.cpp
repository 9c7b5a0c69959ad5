#include "model/world.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "field_passes.h"
#include "platform/convert.h"
#include "platform/memory.h"

namespace trelvash {

namespace {

void CheckRange(const char* name, std::int64_t value, std::int64_t low, std::int64_t high) {
  if (value < low || value > high) {
    throw std::invalid_argument(std::string(name) + " " + std::to_string(value) + " is outside " +
                                std::to_string(low) + ".." + std::to_string(high));
  }
}

// Bytes one cell costs: its mark, and its neighbour sum where the grid keeps those.
constexpr TExtended kBytesPerMark = sizeof(std::int32_t);
constexpr TExtended kBytesPerSum = sizeof(TExtended);

// The sector of every rounded edge angle and the offset it stands for, clockwise on screen
// from the lower-right diagonal.
constexpr TCellOffset kSectorOffsets[8] = {{1, 1},   {0, 1},  {-1, 1}, {-1, 0},
                                           {-1, -1}, {0, -1}, {1, -1}, {1, 0}};

// Bytes of scratch per column: the four old rows that diffusion keeps.
constexpr TExtended kBytesPerColumn = 4 * sizeof(std::int32_t);

// The edge angle h -/+ t brought to its sector, for the sums of a heading and a threshold
// that sniffing meets; other sums are worked out on the spot.
class TConeEdges {
 public:
  static constexpr std::int64_t kLow = -1024;
  static constexpr std::int64_t kHigh = 1024;

  TConeEdges() {
    for (std::int64_t k = kLow; k < kHigh; ++k) sectors_[k - kLow] = Compute(k);
  }

  std::int32_t Sector(std::int64_t k) const {
    return k >= kLow && k < kHigh ? sectors_[k - kLow] : Compute(k);
  }

  // Both edges are a whole number minus 22.5, so the even rounding settles every border.
  static std::int32_t Compute(std::int64_t k) {
    double edge = static_cast<double>(k) - 22.5;
    TWorld::NormAngle(edge);
    return TWorld::SectorOf(Round(edge));
  }

 private:
  std::int8_t sectors_[kHigh - kLow];
};

const TConeEdges& ConeEdges() {
  static const TConeEdges edges;
  return edges;
}

// The cone from the sector s1 to the sector s2, for every pair: the sectors' offsets in walk
// order, rising from s1 and wrapping from 8 to 1, up to and including s2.
class TCones {
 public:
  TCones() {
    for (std::int32_t s1 = 1; s1 <= 8; ++s1) {
      for (std::int32_t s2 = 1; s2 <= 8; ++s2) {
        TConeArray<TCellOffset>& cone = cones_[s1 - 1][s2 - 1];
        std::int32_t sector = s1;
        for (;;) {
          cone.push_back(TWorld::SectorOffset(sector));
          if (sector == s2) break;
          sector = sector == 8 ? 1 : sector + 1;
        }
      }
    }
  }

  /// s1 and s2 are sectors 1..8.
  const TConeArray<TCellOffset>& Cone(std::int32_t s1, std::int32_t s2) const {
    return cones_[s1 - 1][s2 - 1];
  }

 private:
  TConeArray<TCellOffset> cones_[8][8];
};

const TCones& Cones() {
  static const TCones cones;
  return cones;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void RunParams::Check() const {
  CheckRange("angle threshold", angleThreshold, 0, 180);
  CheckRange("wiggle threshold", wiggleThreshold, 0, 180);
  CheckRange("mark strength", markStrength, 0, 100);
  CheckRange("sniff threshold", sniffThreshold, 0, 100);
  CheckRange("visibility threshold", visibilityThreshold, 0, 100);
  CheckRange("sniff rule", static_cast<std::int32_t>(sniffRule),
             static_cast<std::int32_t>(TSniffRule::None),
             static_cast<std::int32_t>(TSniffRule::HillClimbing));
  if (!(evaporateRate >= 0 && evaporateRate <= 1)) {
    throw std::invalid_argument("evaporate rate " + FloatToStr(evaporateRate) + " is outside 0..1");
  }
}

void TCellGrid::Assign(std::int32_t cols, std::int32_t rows, std::int32_t cellSize,
                       std::int32_t halfCell) {
  marks.Assign(cols, rows, 0);
  cellSize_ = cellSize;
  halfCell_ = halfCell;
}

void TCellGrid::Release() {
  marks.Release();
}

// --- observers -----------------------------------------------------------------------------

TWorld::TWorld() : keptTable_(std::make_unique<passes::TKeptTable>()) {}
TWorld::~TWorld() = default;

void TWorld::Attach(TWorldObserver& observer) {
  if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) {
    observers_.push_back(&observer);
  }
}

void TWorld::Detach(TWorldObserver& observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
}

template <class Call>
void TWorld::Notify(Call call) const {
  for (TWorldObserver* observer : observers_) call(*observer);
}

// --- run cycle -----------------------------------------------------------------------------

void TWorld::NewSetup(std::int32_t newCellSize, const std::function<std::int32_t()>& agentCount,
                      std::int32_t newPanelWidth, std::int32_t newPanelHeight) {
  SizeGrid(newCellSize, newPanelWidth, newPanelHeight);
  std::vector<TAgent>().swap(agents);
  CreateCells();
  CreateAgents(agentCount());
  stepCount = 0;
}

void TWorld::NewSetup(std::int32_t newCellSize, std::int32_t agentCount, std::int32_t newPanelWidth,
                      std::int32_t newPanelHeight) {
  NewSetup(
      newCellSize, [agentCount] { return agentCount; }, newPanelWidth, newPanelHeight);
}

std::int32_t TWorld::DoStep(const RunParams& params) {
  params.Check();
  if (!HasWorld()) return 0;
  const std::int32_t markedCount = DrawWorld(params);
  MoveAgents(params);
  if (params.diffuseOn) Diffuse(params.evaporateRate);
  // Wraps to -2^31 after 2^31 - 1 steps instead of overflowing.
  stepCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(stepCount) + 1u);
  return markedCount;
}

void TWorld::FreeWorld() {
  stepCount = 0;
  std::vector<TAgent>().swap(agents);
  ReleaseGrid();
  Notify([this](TWorldObserver& o) { o.WorldReleased(*this); });
}

void TWorld::SetMark(std::int32_t x, std::int32_t y, std::int32_t value, TMarkKind kind) {
  if (x < 0 || x >= cellsX || y < 0 || y >= cellsY || !HasWorld()) {
    throw std::out_of_range("cell " + std::to_string(x) + "," + std::to_string(y) +
                            " lies outside the grid");
  }
  cells.marks.At(x, y) = value;
  Notify([&](TWorldObserver& o) { o.MarkChanged(*this, x, y, kind); });
}

void TWorld::ReleaseGrid() {
  cells.Release();
  nbSums.Release();
  std::vector<std::int32_t>().swap(diffusionRows_);
}

void TWorld::SizeScratch() {
  diffusionRows_.assign(4 * static_cast<std::size_t>(cellsX), 0);
}

// --- setup ---------------------------------------------------------------------------------

void TWorld::SizeGrid(std::int32_t newCellSize, std::int32_t newPanelWidth,
                      std::int32_t newPanelHeight) {
  // Everything is checked before anything changes, so a refused size leaves the world as it
  // was.
  CheckRange("cell size", newCellSize, 1, 10);
  CheckRange("panel width", newPanelWidth, 1, std::numeric_limits<std::int32_t>::max());
  CheckRange("panel height", newPanelHeight, 1, std::numeric_limits<std::int32_t>::max());
  const std::int64_t newHalfCell = Round(TExtended(newCellSize) / 2);
  const std::int64_t cols = Round(TExtended(newPanelWidth) / newCellSize);
  const std::int64_t rows = Round(TExtended(newPanelHeight) / newCellSize);
  if (cols < 1 || rows < 1) {
    throw std::invalid_argument("a panel of " + std::to_string(newPanelWidth) + " x " +
                                std::to_string(newPanelHeight) + " pixels holds no cell of size " +
                                std::to_string(newCellSize));
  }
  const bool keepSums = cols * rows <= kNbSumsCells;
  CheckMemory(GridBytes(cols, rows),
              "a grid of " + std::to_string(cols) + " x " + std::to_string(rows) + " cells");

  cellSize = newCellSize;
  halfCell = static_cast<std::int32_t>(newHalfCell);
  cellsX = static_cast<std::int32_t>(cols);
  cellsY = static_cast<std::int32_t>(rows);
  panelWidth = newPanelWidth;
  panelHeight = newPanelHeight;
  try {
    cells.Assign(cellsX, cellsY, cellSize, halfCell);
    if (keepSums) {
      nbSums.Assign(cellsX, cellsY, TExtended(0));
    } else {
      nbSums.Release();
    }
    SizeScratch();
  } catch (const std::bad_alloc&) {
    ReleaseGrid();
    Notify([this](TWorldObserver& o) { o.WorldReleased(*this); });
    throw EOutOfMemory("Out of memory: no room for a grid of " + std::to_string(cols) + " x " +
                       std::to_string(rows) + " cells");
  }
}

void TWorld::CreateCells() {
  // The cells' places follow from the geometry that SizeGrid stored with the planes.
  InitField();
}

void TWorld::InitField() {
  std::fill_n(cells.marks.Data(), cells.marks.Size(), 1);
  Notify([this](TWorldObserver& o) { o.FieldCreated(*this); });
}

void TWorld::CreateAgents(std::int32_t agentCount) {
  if (agentCount > 0) {
    CheckMemory(TExtended(agentCount) * sizeof(TAgent),
                std::to_string(agentCount) + " agents");
    try {
      agents.resize(static_cast<std::size_t>(agentCount));
    } catch (const std::bad_alloc&) {
      std::vector<TAgent>().swap(agents);
      throw EOutOfMemory("Out of memory: no room for " + std::to_string(agentCount) + " agents");
    }
  }
  PlaceAgents();
}

void TWorld::PlaceAgents() {
  placementSeed = seed ? *seed : TRandom::ClockSeed();
  random.Seed(placementSeed);
  for (TAgent& agent : agents) {
    // Column, row, heading: the order of the draws is part of the result.
    agent.cellX = random.Random(cellsX);
    agent.cellY = random.Random(cellsY);
    agent.SetPosX(agent.cellX * cellSize + halfCell);
    agent.SetPosY(agent.cellY * cellSize + halfCell);
    agent.SetRadius(kAgentRadius);
    agent.SetHeading(random.Random(360));
  }
  Notify([this](TWorldObserver& o) { o.AgentsPlaced(*this); });
}

// --- step ----------------------------------------------------------------------------------

TExtended TWorld::GridBytes(std::int64_t cols, std::int64_t rows) {
  const bool keepSums = TExtended(cols) * rows <= kNbSumsCells;
  return TExtended(cols) * rows * (kBytesPerMark + (keepSums ? kBytesPerSum : 0)) +
         TExtended(cols) * kBytesPerColumn;
}

std::int32_t TWorld::EvapStep(TExtended evaporateRate) {
  return static_cast<std::int32_t>(Round(evaporateRate * 10));
}

double TWorld::KeepFactor(TExtended evaporateRate) {
  return static_cast<double>(1 - evaporateRate);
}

std::int32_t TWorld::DrawWorld(const RunParams& params) {
  params.Check();
  const std::int32_t markedCount = passes::EvaporateAndCount(
      cells.marks.Data(), cells.marks.Size(), EvapStep(params.evaporateRate), params.diffuseOn);
  Notify([&](TWorldObserver& o) { o.Observe(*this, params, markedCount); });
  return markedCount;
}

std::int32_t TWorld::SectorOf(std::int64_t roundedAngle) {
  // Edge angles lie in 0..360 for headings 0..360 and thresholds 0..180; anything else is
  // first folded into that range so that no lookup can leave the table.
  std::int64_t k = roundedAngle % 360;
  if (k < 0) k += 360;
  if (k == 0 && roundedAngle > 0) k = 360;
  if (k == 0) return 1;
  return static_cast<std::int32_t>((k - 1) / 45 + 1);
}

TCellOffset TWorld::SectorOffset(std::int32_t sector) {
  return kSectorOffsets[(static_cast<std::uint32_t>(sector) - 1u) % 8u];
}

void TWorld::Sniff(std::int32_t agentIndex, std::int32_t angleThreshold) {
  if (agentIndex < 0 || static_cast<std::size_t>(agentIndex) >= agents.size()) {
    throw std::out_of_range("no agent " + std::to_string(agentIndex));
  }
  TAgent& agent = agents[static_cast<std::size_t>(agentIndex)];
  if (agent.cellX < 0 || agent.cellX >= cellsX || agent.cellY < 0 || agent.cellY >= cellsY) {
    throw std::out_of_range("agent " + std::to_string(agentIndex) + " stands outside the grid");
  }
  const TConeEdges& edges = ConeEdges();
  const std::int32_t s1 = edges.Sector(std::int64_t{agent.heading} - angleThreshold);
  const std::int32_t s2 = edges.Sector(std::int64_t{agent.heading} + angleThreshold);

  agent.sniffDirs = Cones().Cone(s1, s2);

  const std::size_t n = agent.sniffDirs.size();
  std::int32_t marks[TConeArray<TCellOffset>::kCapacity];
  std::int64_t sum = 0;
  if (agent.cellX > 0 && agent.cellX < cellsX - 1 && agent.cellY > 0 && agent.cellY < cellsY - 1) {
    // Away from the edges no neighbour needs the wrap.
    const std::int32_t* centre = &cells.marks.At(agent.cellX, agent.cellY);
    for (std::size_t i = 0; i < n; ++i) {
      const TCellOffset d = agent.sniffDirs[i];
      marks[i] = centre[static_cast<std::ptrdiff_t>(d.dy) * cellsX + d.dx];
      sum += marks[i];
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t x = agent.cellX + agent.sniffDirs[i].dx;
      std::int32_t y = agent.cellY + agent.sniffDirs[i].dy;
      WrapCoords(x, y);
      marks[i] = cells.marks.At(x, y);
      sum += marks[i];
    }
  }
  agent.sniffSum = sum;
  agent.sniffShares.clear();
  for (std::size_t i = 0; i < n; ++i) {
    // The mark's share of the cone sum in per cent, in extended precision, kept as a double;
    // a mark of 0 has the share 0 without a division.
    agent.sniffShares.push_back(sum > 0 && marks[i] != 0
                                    ? static_cast<double>(TExtended(marks[i]) /
                                                          TExtended(sum) * 100)
                                    : 0.0);
  }
}

void TWorld::MoveAgents(const RunParams& params) {
  const std::int32_t count = static_cast<std::int32_t>(agents.size());
  // On a large field the cells round an agent are seldom in cache: ask for those of an agent
  // a few places further down the list while this one moves.
  constexpr std::int32_t kAhead = 16;
  const bool prefetch = cells.marks.Size() > (std::size_t{1} << 18);
  for (std::int32_t index = 0; index < count; ++index) {
    if (prefetch && index + kAhead < count) {
      const TAgent& later = agents[static_cast<std::size_t>(index + kAhead)];
      if (later.cellX >= 0 && later.cellX < cellsX && later.cellY > 0 && later.cellY < cellsY - 1) {
        const std::int32_t* centre = &cells.marks.At(later.cellX, later.cellY);
        __builtin_prefetch(centre - cellsX);
        __builtin_prefetch(centre, 1);
        __builtin_prefetch(centre + cellsX);
      }
    }
    Sniff(index, params.angleThreshold);
    TAgent& agent = agents[static_cast<std::size_t>(index)];
    agent.ChangeHeading(random, params.angleThreshold, params.wiggleThreshold, params.sniffRule,
                        params.sniffThreshold);
    std::int32_t x = agent.cellX + agent.stepX;
    std::int32_t y = agent.cellY + agent.stepY;
    WrapCoords(x, y);
    // Drop the mark on the cell being left; a mark saturates at the 32-bit maximum.
    std::int32_t& left = cells.marks.At(agent.cellX, agent.cellY);
    left = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{left} + params.markStrength, std::numeric_limits<std::int32_t>::max()));
    agent.cellX = x;
    agent.cellY = y;
    agent.SetPosX(x * cellSize + halfCell);
    agent.SetPosY(y * cellSize + halfCell);
  }
}

void TWorld::Diffuse(TExtended evaporateRate) {
  if (cellsX <= 0 || cellsY <= 0 || diffusionRows_.size() < 4 * static_cast<std::size_t>(cellsX)) {
    return;
  }
  keptTable_->Prepare(KeepFactor(evaporateRate));
  // Every new mark comes from the marks as they stood when the call began. The rows are
  // diffused in place from top to bottom, so the old marks of the row above, of the row
  // itself and of the row below are kept in a ring of three copies, and those of the first
  // row once more for the last.
  const std::size_t cols = static_cast<std::size_t>(cellsX);
  std::int32_t* ring[3] = {diffusionRows_.data(), diffusionRows_.data() + cols,
                           diffusionRows_.data() + 2 * cols};
  std::int32_t* const first = diffusionRows_.data() + 3 * cols;
  const bool firstNarrow = passes::CopyNarrow(cells.marks.Row(0), first, cellsX);
  bool upNarrow = passes::CopyNarrow(cells.marks.Row(cellsY - 1), ring[0], cellsX);
  bool midNarrow = passes::CopyNarrow(cells.marks.Row(0), ring[1], cellsX);
  const bool keepSums = nbSums.Size() == cells.marks.Size();
  for (std::int32_t y = 0; y < cellsY; ++y) {
    TExtended* sums = keepSums ? nbSums.Row(y) : nullptr;
    bool downNarrow = firstNarrow;
    if (y + 1 == cellsY) {
      passes::DiffuseRow(ring[0], ring[1], first, cells.marks.Row(y), sums, cellsX,
                         upNarrow && midNarrow && firstNarrow, *keptTable_);
    } else {
      // The row below is read in place and copied on the way for the next row.
      downNarrow = passes::DiffuseRowCopying(ring[0], ring[1], cells.marks.Row(y + 1), ring[2],
                                             cells.marks.Row(y), sums, cellsX,
                                             upNarrow && midNarrow, *keptTable_);
    }
    std::swap(ring[0], ring[1]);  // up <- mid
    std::swap(ring[1], ring[2]);  // mid <- down, the old up free for the next row below
    upNarrow = midNarrow;
    midNarrow = downNarrow;
  }
}

}  // namespace trelvash
