#include "model/world.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/convert.h"
#include "platform/memory.h"

namespace trelvash {

namespace {

void CheckRange(const char* name, std::int64_t value, std::int64_t low, std::int64_t high) {
  if (value < low || value > high) {
    throw std::invalid_argument(std::string(name) + " " + std::to_string(value) +
                                " is outside " + std::to_string(low) + ".." +
                                std::to_string(high));
  }
}

// Bytes one cell costs: its two marks and its neighbour sum.
constexpr long double kBytesPerCell = 2 * sizeof(std::int32_t) + sizeof(long double);
// Bytes one pixel costs: one word on each of the two layers.
constexpr long double kBytesPerPixel = 2 * sizeof(std::uint32_t);

// The sector of every rounded edge angle and the offset it stands for, clockwise on screen
// from the lower-right diagonal.
constexpr TCellOffset kSectorOffsets[8] = {{1, 1},  {0, 1},   {-1, 1}, {-1, 0},
                                           {-1, -1}, {0, -1}, {1, -1}, {1, 0}};

}  // namespace

// ---------------------------------------------------------------------------------------------

void RunParams::Check() const {
  CheckRange("angle threshold", angleThreshold, 0, 180);
  CheckRange("wiggle threshold", wiggleThreshold, 0, 180);
  CheckRange("mark strength", markStrength, 0, 100);
  CheckRange("sniff threshold", sniffThreshold, 0, 100);
  CheckRange("visibility threshold", visibilityThreshold, 0, 100);
  CheckRange("sniff rule", sniffRule, 0, 2);
  if (!(evaporateRate >= 0 && evaporateRate <= 1)) {
    throw std::invalid_argument("evaporate rate " + FloatToStr(evaporateRate) +
                                " is outside 0..1");
  }
}

void TCellGrid::Assign(std::int32_t cols, std::int32_t rows, std::int32_t cellSize,
                       std::int32_t halfCell) {
  marks.Assign(cols, rows, 0);
  drawnMarks.Assign(cols, rows, 0);
  cellSize_ = cellSize;
  halfCell_ = halfCell;
}

void TCellGrid::Release() {
  marks.Release();
  drawnMarks.Release();
}

// --- run cycle -----------------------------------------------------------------------------

void TWorld::NewSetup(std::int32_t newCellSize, const std::function<std::int32_t()>& agentCount,
                      std::int32_t newPanelWidth, std::int32_t newPanelHeight) {
  SizeGrid(newCellSize, newPanelWidth, newPanelHeight);
  std::vector<TAgent>().swap(agents);
  CreateLayers();
  CreateCells();
  CreateAgents(agentCount());
  stepCount = 0;
}

void TWorld::NewSetup(std::int32_t newCellSize, std::int32_t agentCount,
                      std::int32_t newPanelWidth, std::int32_t newPanelHeight) {
  NewSetup(newCellSize, [agentCount] { return agentCount; }, newPanelWidth, newPanelHeight);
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
  cellLayer.reset();
  agentLayer.reset();
  cells.Release();
  nbSums.Release();
}

// --- setup ---------------------------------------------------------------------------------

void TWorld::SizeGrid(std::int32_t newCellSize, std::int32_t newPanelWidth,
                      std::int32_t newPanelHeight) {
  // Everything is checked before anything changes, so a refused size leaves the world as it
  // was.
  CheckRange("cell size", newCellSize, 1, 10);
  CheckRange("panel width", newPanelWidth, 1, std::numeric_limits<std::int32_t>::max());
  CheckRange("panel height", newPanelHeight, 1, std::numeric_limits<std::int32_t>::max());
  const std::int64_t newHalfCell = Round(static_cast<long double>(newCellSize) / 2);
  const std::int64_t cols = Round(static_cast<long double>(newPanelWidth) / newCellSize);
  const std::int64_t rows = Round(static_cast<long double>(newPanelHeight) / newCellSize);
  if (cols < 1 || rows < 1) {
    throw std::invalid_argument("a panel of " + std::to_string(newPanelWidth) + " x " +
                                std::to_string(newPanelHeight) + " pixels holds no cell of size " +
                                std::to_string(newCellSize));
  }
  long double bytes = static_cast<long double>(cols) * rows * kBytesPerCell;
  if (drawing) bytes += static_cast<long double>(newPanelWidth) * newPanelHeight * kBytesPerPixel;
  CheckMemory(bytes, "a grid of " + std::to_string(cols) + " x " + std::to_string(rows) + " cells");

  cellSize = newCellSize;
  halfCell = static_cast<std::int32_t>(newHalfCell);
  cellsX = static_cast<std::int32_t>(cols);
  cellsY = static_cast<std::int32_t>(rows);
  panelWidth = newPanelWidth;
  panelHeight = newPanelHeight;
  try {
    cells.Assign(cellsX, cellsY, cellSize, halfCell);
    nbSums.Assign(cellsX, cellsY, 0.0L);
  } catch (const std::bad_alloc&) {
    cells.Release();
    nbSums.Release();
    throw EOutOfMemory("Out of memory: no room for a grid of " + std::to_string(cols) + " x " +
                       std::to_string(rows) + " cells");
  }
}

void TWorld::CreateLayers() {
  cellLayer.reset();
  agentLayer.reset();
  if (!drawing) return;
  try {
    cellLayer.emplace(panelWidth, panelHeight);
    agentLayer.emplace(panelWidth, panelHeight);
  } catch (const std::bad_alloc&) {
    cellLayer.reset();
    agentLayer.reset();
    throw EOutOfMemory("Out of memory: no room for the drawing layers");
  }
}

void TWorld::CreateCells() {
  // The cells' places follow from the geometry that SizeGrid stored with the planes.
  InitField();
}

void TWorld::InitField() {
  lastPlotted = 0;
  for (std::int32_t y = 0; y < cellsY; ++y) {
    for (std::int32_t x = 0; x < cellsX; ++x) {
      TCell cell = cells[x][y];
      cell.mark = 1;
      // Anything but 1, so that the first drawing paints every cell.
      cell.drawnMark = 100;
      if (cellLayer) {
        cell.Draw(*cellLayer, 0);
      } else {
        cell.drawnMark = cell.mark;
      }
    }
  }
}

void TWorld::CreateAgents(std::int32_t agentCount) {
  if (agentCount > 0) {
    CheckMemory(static_cast<long double>(agentCount) * sizeof(TAgent),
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
    agent.SetRadius(2);
    agent.SetHeading(random.Random(360));
    if (agentLayer) agent.Draw(*agentLayer);
  }
}

// --- step ----------------------------------------------------------------------------------

std::int32_t TWorld::EvapStep(long double evaporateRate) {
  return static_cast<std::int32_t>(Round(evaporateRate * 10));
}

double TWorld::KeepFactor(long double evaporateRate) {
  return static_cast<double>(1.0L - evaporateRate);
}

std::int32_t TWorld::DiffusedMark(long double neighbourSum, double keepFactor) {
  const std::int64_t average = Round(neighbourSum / 8);
  const std::int64_t kept = Round(static_cast<long double>(average) * keepFactor);
  // The average of eight 32-bit marks is itself a 32-bit mark, and keepFactor is at most 1.
  return static_cast<std::int32_t>(std::max<std::int64_t>(kept, 1));
}

std::int32_t TWorld::DrawWorld(const RunParams& params) {
  if (agentLayer) {
    agentLayer->Brush.Color = clWhite;
    agentLayer->Pen.Color = clWhite;
    agentLayer->Rectangle(0, 0, agentLayer->Width(), agentLayer->Height());
  }
  const std::int32_t evapStep = EvapStep(params.evaporateRate);
  const std::int32_t threshold = params.visibilityThreshold;
  std::int32_t markedCount = 0;
  for (std::int32_t y = 0; y < cellsY; ++y) {
    for (std::int32_t x = 0; x < cellsX; ++x) {
      TCell cell = cells[x][y];
      if (EvaporateAndCount(cell.mark, evapStep, params.diffuseOn)) ++markedCount;
      if (cellLayer) cell.Draw(*cellLayer, threshold);
    }
  }
  if (plotMarked) plotMarked(markedCount);
  if (agentLayer) {
    for (const TAgent& agent : agents) agent.Draw(*agentLayer);
  }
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
  // Both edges are a whole number minus 22.5, so the even rounding settles every border.
  double e1 = static_cast<double>(std::int64_t{agent.heading} - angleThreshold) - 22.5;
  double e2 = static_cast<double>(std::int64_t{agent.heading} + angleThreshold) - 22.5;
  NormAngle(e1);
  NormAngle(e2);
  const std::int32_t s1 = SectorOf(Round(e1));
  const std::int32_t s2 = SectorOf(Round(e2));

  agent.sniffDirs.clear();
  std::int32_t sector = s1;
  for (;;) {
    agent.sniffDirs.push_back(SectorOffset(sector));
    if (sector == s2) break;
    sector = sector == 8 ? 1 : sector + 1;
  }

  std::int32_t marks[TConeArray<TCellOffset>::kCapacity];
  agent.sniffSum = 0;
  for (std::size_t i = 0; i < agent.sniffDirs.size(); ++i) {
    std::int32_t x = agent.cellX + agent.sniffDirs[i].dx;
    std::int32_t y = agent.cellY + agent.sniffDirs[i].dy;
    WrapCoords(x, y);
    marks[i] = cells.marks.At(x, y);
    agent.sniffSum += marks[i];
  }
  agent.sniffShares.clear();
  for (std::size_t i = 0; i < agent.sniffDirs.size(); ++i) {
    const long double share =
        agent.sniffSum > 0
            ? static_cast<long double>(marks[i]) / static_cast<long double>(agent.sniffSum) * 100
            : 0.0L;
    agent.sniffShares.push_back(static_cast<double>(share));
  }
}

void TWorld::MoveAgents(const RunParams& params) {
  const std::int32_t count = static_cast<std::int32_t>(agents.size());
  for (std::int32_t index = 0; index < count; ++index) {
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

void TWorld::SumNeighbours(std::int32_t x, std::int32_t y) {
  long double& sum = nbSums.At(x, y);
  sum = 0;
  for (std::int32_t dy = -1; dy <= 1; ++dy) {
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      std::int32_t nx = x + dx;
      std::int32_t ny = y + dy;
      WrapCoords(nx, ny);
      sum += cells.marks.At(nx, ny);
    }
  }
  sum -= cells.marks.At(x, y);
}

void TWorld::Diffuse(long double evaporateRate) {
  // First pass: every sum from the marks as they stood when the call began.
  for (std::int32_t y = 0; y < cellsY; ++y) {
    for (std::int32_t x = 0; x < cellsX; ++x) SumNeighbours(x, y);
  }
  const double keepFactor = KeepFactor(evaporateRate);
  for (std::int32_t y = 0; y < cellsY; ++y) {
    for (std::int32_t x = 0; x < cellsX; ++x) {
      cells.marks.At(x, y) = DiffusedMark(nbSums.At(x, y), keepFactor);
    }
  }
}

}  // namespace trelvash
