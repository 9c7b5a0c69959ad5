#include "model/world.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "band_moves.h"
#include "band_pool.h"
#include "cone_table.h"
#include "field_passes.h"
#include "heading_rules.h"
#include "platform/convert.h"
#include "platform/memory.h"

namespace trelvash {

namespace {

// The name is a view, so that a check that passes makes no string: a step checks its
// parameters and allocates nothing.
void CheckRange(std::string_view name, std::int64_t value, std::int64_t low, std::int64_t high) {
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

// Bytes of scratch per column and band: the five old rows that diffusion keeps.
constexpr std::size_t kScratchRows = 5;
constexpr TExtended kBytesPerColumn = kScratchRows * sizeof(std::int32_t);
// From how many cells on the diffusion counts the marks it writes for the next drawing
// pass: a field larger than a core's cache, which the drawing pass would read from memory.
constexpr std::size_t kCountedInDiffusion = std::size_t{1} << 18;
// The most threads a world runs its passes on.
constexpr std::int32_t kMaxThreads = 1024;

// The look-ahead of the marks' prefetch, in agents.
constexpr std::size_t kPrefetchAhead = 24;

// Asks for the cells round an agent that will move soon, on a field too large to stay in
// the caches: the rows above and below and, to be written, its own.
void PrefetchAround(const TAgent& later, std::int32_t* marks, std::int32_t cols,
                    std::int32_t rows) {
  if (static_cast<std::uint32_t>(later.cellX) < static_cast<std::uint32_t>(cols) &&
      static_cast<std::uint32_t>(later.cellY) - 1u < static_cast<std::uint32_t>(rows) - 2u) {
    const std::int32_t* centre =
        marks + static_cast<std::ptrdiff_t>(later.cellY) * cols + later.cellX;
    __builtin_prefetch(centre - cols);
    __builtin_prefetch(centre, 1);
    __builtin_prefetch(centre + cols);
  }
}

[[noreturn]] void ThrowOutside(std::size_t agentIndex) {
  throw std::out_of_range("agent " + std::to_string(agentIndex) + " stands outside the grid");
}

// Sniffing: what the agent at `index` smells through the cone of its heading, read from the
// marks as they stand; returns the cone's shape. With kDirs the cone gets the neighbours
// too; without, its sniffDirs are left as they are and the shape's stand in for them.
// Throws std::out_of_range for an agent outside the grid.
template <bool kDirs>
[[gnu::always_inline]] inline const TConeTable::TShape& SniffCone(const TWorld& world,
                                                                  const TConeTable& cones,
                                                                  std::size_t index, TCone& cone) {
  const TAgent& agent = world.agents[index];
  const TConeTable::TShape& shape = cones.Cone(agent.heading);
  const std::size_t n = shape.dirs.size();
  if constexpr (kDirs) cone.sniffDirs = shape.dirs;
  cone.marks.resize(n);
  std::int64_t sum = 0;
  if (static_cast<std::uint32_t>(agent.cellX) - 1u <
          static_cast<std::uint32_t>(world.cellsX) - 2u &&
      static_cast<std::uint32_t>(agent.cellY) - 1u <
          static_cast<std::uint32_t>(world.cellsY) - 2u) {
    // Away from the edges no neighbour needs the wrap. The cone is read as wide as the
    // widest of the step (a cone of a heading outside 0..360 may be wider still), which is
    // at most the eight places of its array.
    const std::size_t width = std::max(n, cones.Width());
    const std::int32_t* centre = &world.cells.marks.At(agent.cellX, agent.cellY);
    for (std::size_t i = 0; i < width; ++i) {
      cone.marks[i] = centre[shape.distance[i]] & shape.keep[i];
      sum += cone.marks[i];
    }
  } else {
    if (agent.cellX < 0 || agent.cellX >= world.cellsX || agent.cellY < 0 ||
        agent.cellY >= world.cellsY) {
      ThrowOutside(index);
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t x = agent.cellX + shape.dirs[i].dx;
      std::int32_t y = agent.cellY + shape.dirs[i].dy;
      world.WrapCoords(x, y);
      cone.marks[i] = world.cells.marks.At(x, y);
      sum += cone.marks[i];
    }
  }
  cone.sniffSum = sum;
  return shape;
}

// Moving: every agent in list order sniffs, turns by the step's rule, drops its mark on the
// cell it leaves and steps on; with kLog, the world's sniffLog gets every cone. Kept out of
// MoveAgents: inlined there, the default world's steps took 2 % longer.
template <TSniffRule kRule, bool kLog>
[[gnu::noinline]] void MoveEach(TWorld& world, const TConeTable& cones, const RunParams& params) {
  const rules::TTurning turning = moves::Turning(params);
  const std::int32_t markStrength = params.markStrength;
  const std::int32_t cols = world.cellsX;
  const std::int32_t rows = world.cellsY;
  std::int32_t* const marks = world.cells.marks.Data();
  // On a large field the cells round an agent are seldom in cache: ask for those of an agent
  // a few places further down the list while this one moves.
  const bool prefetch = world.cells.marks.Size() > (std::size_t{1} << 18);
  const std::size_t count = world.agents.size();
  TCone cone;
  for (std::size_t index = 0; index < count; ++index) {
    if (prefetch && index + kPrefetchAhead < count) {
      PrefetchAround(world.agents[index + kPrefetchAhead], marks, cols, rows);
    }
    const TConeTable::TShape& shape = SniffCone<kLog>(world, cones, index, cone);
    TAgent& agent = world.agents[index];
    rules::ChangeHeading<kRule>(agent, world.random, shape.dirs, cone, turning);
    if constexpr (kLog) world.sniffLog->push_back(cone);
    // The mark goes on the cell being left; stepping first measured the quicker order.
    std::int32_t& left = marks[static_cast<std::ptrdiff_t>(agent.cellY) * cols + agent.cellX];
    moves::StepOn(world, agent);
    moves::Drop(left, markStrength);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void RunParams::Check() const {
  const auto check = [](TParameterId id, std::int32_t value) {
    const TParameter& row = ParameterOf(id);
    CheckRange(row.label, value, row.min, row.max);
  };
  check(TParameterId::AngleThreshold, angleThreshold);
  check(TParameterId::WiggleThreshold, wiggleThreshold);
  check(TParameterId::MarkStrength, markStrength);
  check(TParameterId::SniffThreshold, sniffThreshold);
  check(TParameterId::VisibilityThreshold, visibilityThreshold);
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

TWorld::TWorld()
    : keptTable_(std::make_unique<passes::TKeptTable>()),
      coneTable_(std::make_unique<TConeTable>()) {}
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
  // The kept count follows the one cell that changes.
  const std::int32_t old = std::as_const(cells.marks).At(x, y);
  bool held = keptCount_.valid && keptCount_.writeAccesses == cells.marks.WriteAccesses();
  cells.marks.At(x, y) = value;
  if (held && keptCount_.anyStep) {
    held = value <= 2;
  } else if (held) {
    const std::int32_t limit = keptCount_.evapStep + 2;
    keptCount_.count =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(keptCount_.count) +
                                  (value > limit ? 1u : 0u) - (old > limit ? 1u : 0u));
  }
  keptCount_.valid = held;
  keptCount_.writeAccesses = cells.marks.WriteAccesses();
  Notify([&](TWorldObserver& o) { o.MarkChanged(*this, x, y, kind); });
}

void TWorld::ReleaseGrid() {
  cells.Release();
  nbSums.Release();
  std::vector<std::int32_t>().swap(diffusionRows_);
  moveScratch_.reset();
  keptCount_ = {};
}

void TWorld::SizeScratch() {
  diffusionRows_.assign(
      kScratchRows * static_cast<std::size_t>(cellsX) * static_cast<std::size_t>(bands_), 0);
  bandScratch_.assign(static_cast<std::size_t>(bands_), TBandScratch{});
}

// --- threads -------------------------------------------------------------------------------

std::int32_t TWorld::AutomaticThreads(std::int64_t cellCount) {
  if (cellCount < kThreadedCells) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::int32_t>(static_cast<std::int32_t>(std::min(cores, 4096u)), 1,
                                  kMaxThreads);
}

void TWorld::SetThreads(std::int32_t threads) {
  if (threads < 0) {
    throw std::invalid_argument("threads " + std::to_string(threads) + " is below 0");
  }
  threadsAsked_ = std::min(threads, kMaxThreads);
  if (HasWorld()) {
    SizeBands();
    SizeMoveScratch();
  }
}

std::int32_t TWorld::Bands() const {
  return bands_;
}

void TWorld::SizeBands() {
  const std::int32_t asked = threadsAsked_ == kAutomaticThreads
                                 ? AutomaticThreads(std::int64_t{cellsX} * cellsY)
                                 : threadsAsked_;
  std::int32_t bands = TBandPool::kThreadsAvailable ? std::clamp(asked, 1, std::max(cellsY, 1)) : 1;
  if (bands > 1 && (!pool_ || pool_->Threads() != bands)) {
    try {
      pool_ = std::make_unique<TBandPool>(bands);
    } catch (const std::exception&) {
      // No threads to be had: the passes run on this one, with the same results.
      pool_.reset();
      bands = 1;
    }
  }
  if (bands == 1) pool_.reset();
  const std::int32_t before = bands_;
  bands_ = bands;
  try {
    SizeScratch();
  } catch (const std::bad_alloc&) {
    if (bands_ == 1 && before == 1) throw;
    pool_.reset();
    bands_ = 1;
    SizeScratch();
  }
}

std::int32_t TWorld::BandRow(std::int32_t band) const {
  return static_cast<std::int32_t>(std::int64_t{cellsY} * band / bands_);
}

// --- setup ---------------------------------------------------------------------------------

std::string_view SniffRuleName(TSniffRule rule) {
  for (const TSniffRuleName& entry : kSniffRuleNames) {
    if (entry.rule == rule) return entry.name;
  }
  return "none";
}

std::optional<TSniffRule> SniffRuleNamed(std::string_view name) {
  for (const TSniffRuleName& entry : kSniffRuleNames) {
    if (entry.name == name) return entry.rule;
  }
  return std::nullopt;
}

std::int64_t GridCells(std::int64_t panelSide, std::int32_t cellSize) {
  if (cellSize < 1) return 0;
  return Round(TExtended(panelSide) / TExtended(cellSize));
}

std::int32_t HalfCell(std::int32_t cellSize) {
  return static_cast<std::int32_t>(Round(TExtended(cellSize) / 2));
}

void TWorld::SizeGrid(std::int32_t newCellSize, std::int32_t newPanelWidth,
                      std::int32_t newPanelHeight) {
  // Everything is checked before anything changes, so a refused size leaves the world as it
  // was.
  CheckRange("cell size", newCellSize, ParameterOf(TParameterId::CellSize).min,
             ParameterOf(TParameterId::CellSize).max);
  CheckRange("panel width", newPanelWidth, 1, std::numeric_limits<std::int32_t>::max());
  CheckRange("panel height", newPanelHeight, 1, std::numeric_limits<std::int32_t>::max());
  const std::int32_t newHalfCell = HalfCell(newCellSize);
  const std::int64_t cols = GridCells(newPanelWidth, newCellSize);
  const std::int64_t rows = GridCells(newPanelHeight, newCellSize);
  if (cols < 1 || rows < 1) {
    throw std::invalid_argument("a panel of " + std::to_string(newPanelWidth) + " x " +
                                std::to_string(newPanelHeight) + " pixels holds no cell of size " +
                                std::to_string(newCellSize));
  }
  const bool keepSums = cols * rows <= kNbSumsCells;
  const std::int32_t wantedBands =
      threadsAsked_ == kAutomaticThreads ? AutomaticThreads(cols * rows) : threadsAsked_;
  CheckMemory(GridBytes(cols, rows, std::clamp<std::int64_t>(wantedBands, 1, rows)),
              "a grid of " + std::to_string(cols) + " x " + std::to_string(rows) + " cells");

  cellSize = newCellSize;
  halfCell = newHalfCell;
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
    SizeBands();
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
  // Every mark 1: no cell is marked, whatever the rate.
  keptCount_ = {true, true, 0, 0, cells.marks.WriteAccesses()};
  Notify([this](TWorldObserver& o) { o.FieldCreated(*this); });
}

void TWorld::CreateAgents(std::int32_t agentCount) {
  if (agentCount > 0) {
    CheckMemory(TExtended(agentCount) * sizeof(TAgent), std::to_string(agentCount) + " agents");
    try {
      agents.resize(static_cast<std::size_t>(agentCount));
    } catch (const std::bad_alloc&) {
      std::vector<TAgent>().swap(agents);
      throw EOutOfMemory("Out of memory: no room for " + std::to_string(agentCount) + " agents");
    }
  }
  SizeMoveScratch();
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

TExtended TWorld::GridBytes(std::int64_t cols, std::int64_t rows, std::int32_t bands) {
  const bool keepSums = TExtended(cols) * rows <= kNbSumsCells;
  return TExtended(cols) * rows * (kBytesPerMark + (keepSums ? kBytesPerSum : 0)) +
         TExtended(cols) * kBytesPerColumn * std::max(bands, 1);
}

std::int32_t TWorld::EvapStep(TExtended evaporateRate) {
  return static_cast<std::int32_t>(Round(evaporateRate * 10));
}

double TWorld::KeepFactor(TExtended evaporateRate) {
  return static_cast<double>(1 - evaporateRate);
}

bool TWorld::KeptCount(std::int32_t evapStep, std::int32_t& count) const {
  if (!keptCount_.valid || keptCount_.writeAccesses != cells.marks.WriteAccesses() ||
      (!keptCount_.anyStep && keptCount_.evapStep != evapStep)) {
    return false;
  }
  count = keptCount_.count;
  return true;
}

std::int32_t TWorld::CountMarked(std::int32_t evapStep, bool diffuseOn) {
  std::int32_t* const marks = cells.marks.Data();
  const std::size_t cols = static_cast<std::size_t>(cellsX);
  auto band = [&](std::int32_t b) {
    const std::size_t first = static_cast<std::size_t>(BandRow(b)) * cols;
    const std::size_t last = static_cast<std::size_t>(BandRow(b + 1)) * cols;
    bandScratch_[static_cast<std::size_t>(b)].count = static_cast<std::uint32_t>(
        passes::EvaporateAndCount(marks + first, last - first, evapStep, diffuseOn));
  };
  RunBands(band);
  std::uint32_t count = 0;
  for (std::int32_t b = 0; b < bands_; ++b)
    count += bandScratch_[static_cast<std::size_t>(b)].count;
  return static_cast<std::int32_t>(count);
}

std::int32_t TWorld::DrawWorld(const RunParams& params) {
  params.Check();
  const std::int32_t evapStep = EvapStep(params.evaporateRate);
  // With diffusion on the pass changes no mark, and the latest diffusion may have counted
  // them already.
  std::int32_t markedCount = 0;
  if (!params.diffuseOn || !KeptCount(evapStep, markedCount)) {
    markedCount = HasWorld() ? CountMarked(evapStep, params.diffuseOn) : 0;
  }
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

TCone TWorld::Sniff(std::int32_t agentIndex, std::int32_t angleThreshold) {
  if (agentIndex < 0 || static_cast<std::size_t>(agentIndex) >= agents.size()) {
    throw std::out_of_range("no agent " + std::to_string(agentIndex));
  }
  coneTable_->Prepare(angleThreshold, cellsX);
  TCone cone;
  SniffCone<true>(*this, *coneTable_, static_cast<std::size_t>(agentIndex), cone);
  return cone;
}

void TWorld::MoveAgents(const RunParams& params) {
  coneTable_->Prepare(params.angleThreshold, cellsX);
  const bool log = sniffLog != nullptr;
  if (log) sniffLog->clear();
  // The cones of a followed step are logged one after another.
  movedOnThreads_ = false;
  switch (params.sniffRule) {
    case TSniffRule::RouletteWheel:
      if (!log && MoveInBands<TSniffRule::RouletteWheel>(params)) return;
      return log ? MoveEach<TSniffRule::RouletteWheel, true>(*this, *coneTable_, params)
                 : MoveEach<TSniffRule::RouletteWheel, false>(*this, *coneTable_, params);
    case TSniffRule::HillClimbing:
      if (!log && MoveInBands<TSniffRule::HillClimbing>(params)) return;
      return log ? MoveEach<TSniffRule::HillClimbing, true>(*this, *coneTable_, params)
                 : MoveEach<TSniffRule::HillClimbing, false>(*this, *coneTable_, params);
    default:  // neither rule, or a value outside the enumeration
      if (!log && MoveInBands<TSniffRule::None>(params)) return;
      return log ? MoveEach<TSniffRule::None, true>(*this, *coneTable_, params)
                 : MoveEach<TSniffRule::None, false>(*this, *coneTable_, params);
  }
}

void TWorld::Diffuse(TExtended evaporateRate) {
  const std::size_t cols = static_cast<std::size_t>(cellsX);
  if (cellsX <= 0 || cellsY <= 0 || bands_ < 1 ||
      diffusionRows_.size() < kScratchRows * cols * static_cast<std::size_t>(bands_) ||
      bandScratch_.size() < static_cast<std::size_t>(bands_)) {
    return;
  }
  keptTable_->Prepare(KeepFactor(evaporateRate));
  // The count of the next drawing pass, taken on the way at this rate's step, on a field
  // too large for the caches (a small one is counted again more quickly).
  const std::int32_t evapStep = EvapStep(evaporateRate);
  const bool countOnTheWay = cells.marks.Size() > kCountedInDiffusion;
  // Every new mark comes from the marks as they stood when the call began. Each band of rows
  // is diffused in place from its top to its bottom, so it keeps the old marks of the row
  // above the one being diffused, of that row and of the row below in a ring of three
  // copies; the rows just outside the band, which other bands change, are copied first, by
  // all bands before any band changes a mark.
  std::int32_t* const marks = cells.marks.Data();
  TExtended* const sumsPlane = nbSums.Size() == cells.marks.Size() ? nbSums.Data() : nullptr;
  const auto row = [&](std::int32_t y) { return marks + static_cast<std::size_t>(y) * cols; };
  const auto scratch = [&](std::int32_t b, std::size_t k) {
    return diffusionRows_.data() + (static_cast<std::size_t>(b) * kScratchRows + k) * cols;
  };
  auto copyEdges = [&](std::int32_t b) {
    const std::int32_t first = BandRow(b);
    const std::int32_t last = BandRow(b + 1);
    TBandScratch& band = bandScratch_[static_cast<std::size_t>(b)];
    band.aboveNarrow =
        passes::CopyNarrow(row(first == 0 ? cellsY - 1 : first - 1), scratch(b, 0), cellsX);
    band.belowNarrow = passes::CopyNarrow(row(last == cellsY ? 0 : last), scratch(b, 1), cellsX);
  };
  RunBands(copyEdges);
  auto diffuse = [&](std::int32_t b) {
    const std::int32_t first = BandRow(b);
    const std::int32_t last = BandRow(b + 1);
    TBandScratch& band = bandScratch_[static_cast<std::size_t>(b)];
    std::int32_t* const below = scratch(b, 1);
    std::int32_t* ring[3] = {scratch(b, 0), scratch(b, 2), scratch(b, 3)};
    bool upNarrow = band.aboveNarrow;
    bool midNarrow = passes::CopyNarrow(row(first), ring[1], cellsX);
    passes::TRowCount count{evapStep, 0};
    passes::TRowCount* const counted = countOnTheWay ? &count : nullptr;
    for (std::int32_t y = first; y < last; ++y) {
      TExtended* sums = sumsPlane ? sumsPlane + static_cast<std::size_t>(y) * cols : nullptr;
      bool downNarrow = band.belowNarrow;
      if (y + 1 == last) {
        passes::DiffuseRow(ring[0], ring[1], below, row(y), sums, cellsX,
                           upNarrow && midNarrow && band.belowNarrow, *keptTable_, counted);
      } else {
        // The row below is read in place and copied on the way for the next row.
        downNarrow = passes::DiffuseRowCopying(ring[0], ring[1], row(y + 1), ring[2], row(y), sums,
                                               cellsX, upNarrow && midNarrow, *keptTable_, counted);
      }
      std::swap(ring[0], ring[1]);  // up <- mid
      std::swap(ring[1], ring[2]);  // mid <- down, the old up free for the next row below
      upNarrow = midNarrow;
      midNarrow = downNarrow;
    }
    band.count = count.count;
  };
  RunBands(diffuse);
  std::uint32_t count = 0;
  for (std::int32_t b = 0; b < bands_; ++b)
    count += bandScratch_[static_cast<std::size_t>(b)].count;
  keptCount_ = {countOnTheWay, false, evapStep, static_cast<std::int32_t>(count),
                cells.marks.WriteAccesses()};
}

}  // namespace trelvash
