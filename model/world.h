// The simulated world: the toroidal grid of marks, the agents, the two drawing layers, and
// the run cycle that builds the world and advances it one time step at a time.
//
// The world takes its inputs as values: the two setup values and the panel size at a new
// setup, and RunParams at every step. It knows nothing of windows; whoever drives it (the
// window or the batch runner) reads its controls or options and passes them in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "model/agenten.h"
#include "model/cell_P.h"
#include "model/field_passes.h"
#include "model/grid.h"
#include "platform/canvas.h"
#include "platform/random.h"

namespace trelvash {

/// The run parameters, read once at the start of each step.
struct RunParams {
  std::int32_t angleThreshold = 45;       ///< degrees 0..180: cone half-width, random-walk turn
  std::int32_t wiggleThreshold = 40;      ///< degrees 0..180: turn after following marks
  std::int32_t markStrength = 20;         ///< 0..100 mark units dropped per agent and step
  std::int32_t sniffThreshold = 10;       ///< 0..100: a cone sum at or below it means wander
  std::int32_t visibilityThreshold = 3;   ///< 0..100: marks at or below it paint as 0
  long double evaporateRate = 0.13L;      ///< 0..1, extended precision
  std::int32_t sniffRule = 2;             ///< 1 roulette wheel, 2 hill climbing, 0 neither
  bool diffuseOn = true;                  ///< diffusion on, or evaporation in the drawing pass

  /// Throws std::invalid_argument naming the first value outside its range.
  void Check() const;
};

/// The marks of the field in two contiguous planes, with cells[x][y] handing out TCell
/// handles on them.
class TCellGrid {
 public:
  class Column {
   public:
    Column(TCellGrid& grid, std::int32_t x) : grid_(grid), x_(x) {}
    TCell operator[](std::int32_t y) const { return grid_.At(x_, y); }

   private:
    TCellGrid& grid_;
    std::int32_t x_;
  };

  Column operator[](std::int32_t x) { return Column(*this, x); }
  TCell At(std::int32_t x, std::int32_t y) {
    return TCell(marks.At(x, y), drawnMarks.At(x, y), x * cellSize_ + halfCell_,
                 y * cellSize_ + halfCell_, halfCell_);
  }

  std::int32_t Cols() const { return marks.Cols(); }
  std::int32_t Rows() const { return marks.Rows(); }
  bool Empty() const { return marks.Empty(); }

  /// cols x rows cells with mark and drawnMark 0.
  void Assign(std::int32_t cols, std::int32_t rows, std::int32_t cellSize, std::int32_t halfCell);
  void Release();

  TGrid<std::int32_t> marks;       ///< mark of every cell
  TGrid<std::int32_t> drawnMarks;  ///< the mark every cell was last painted with

 private:
  std::int32_t cellSize_ = 0;
  std::int32_t halfCell_ = 0;
};

class TWorld {
 public:
  // --- geometry, set by SizeGrid and kept until the next one ---------------------------
  std::int32_t cellSize = 0;  ///< edge of a cell in pixels, 1..10
  std::int32_t halfCell = 0;  ///< Round(cellSize / 2)
  std::int32_t cellsX = 0;    ///< columns
  std::int32_t cellsY = 0;    ///< rows
  std::int32_t panelWidth = 0;   ///< the drawing panel the grid was sized for, in pixels
  std::int32_t panelHeight = 0;

  // --- the world ------------------------------------------------------------------------
  TCellGrid cells;                ///< cells[x][y], x the column, y the row
  /// Neighbour sums of the latest diffusion, kept on grids of at most kNbSumsCells cells.
  /// A larger grid keeps the plane (all 0) but Diffuse leaves it alone: nothing in the
  /// program reads it, and writing 16 bytes per cell would add more memory traffic to a
  /// large step than the diffusion itself causes.
  TGrid<long double> nbSums;
  static constexpr std::int64_t kNbSumsCells = 65536;
  std::vector<TAgent> agents;     ///< in creation order: placed, moved and drawn in it
  std::optional<TCanvas> cellLayer;   ///< the cells, opaque
  std::optional<TCanvas> agentLayer;  ///< the agents; white is see-through
  std::int32_t stepCount = 0;     ///< steps since the last setup; wraps at 2^31
  double lastPlotted = 0;         ///< the chart's previous value; 0 after every setup
  TRandom random;                 ///< the one generator the world shares

  // --- how the world is driven ----------------------------------------------------------
  /// Paint cells and agents on the layers. Off, the layers are not even created: the
  /// marks, moves and counts stay exactly the same.
  bool drawing = true;
  /// The seed PlaceAgents starts the generator from; a clock seed when empty.
  std::optional<std::uint32_t> seed;
  /// The seed the latest PlaceAgents used.
  std::uint32_t placementSeed = 0;
  /// Receives markedCount in every drawing pass, after the cells and before the agents.
  std::function<void(std::int32_t markedCount)> plotMarked;

  // --- run cycle -----------------------------------------------------------------------
  /// Builds a new world: grid, empty agent list, layers, cells, agents, stepCount 0.
  /// `agentCount` is asked for once the cells exist; when it throws, the world keeps its new
  /// grid without agents and the exception passes on. An invalid cell size or panel throws
  /// std::invalid_argument, too little memory EOutOfMemory, both before anything changes.
  void NewSetup(std::int32_t cellSize, const std::function<std::int32_t()>& agentCount,
                std::int32_t panelWidth, std::int32_t panelHeight);
  void NewSetup(std::int32_t cellSize, std::int32_t agentCount, std::int32_t panelWidth,
                std::int32_t panelHeight);
  /// One time step: drawing pass with evaporation and count, moves, diffusion, stepCount + 1.
  /// Returns the step's markedCount. Without a world it does nothing and returns 0.
  std::int32_t DoStep(const RunParams& params);
  /// Releases agents, layers and grid; stepCount 0. Geometry and lastPlotted stay.
  void FreeWorld();
  /// True between a setup that got past its grid and the next FreeWorld.
  bool HasWorld() const { return !cells.Empty(); }

  // --- the parts of a setup ------------------------------------------------------------
  void SizeGrid(std::int32_t cellSize, std::int32_t panelWidth, std::int32_t panelHeight);
  void CreateLayers();
  void CreateCells();
  void InitField();
  void CreateAgents(std::int32_t agentCount);
  void PlaceAgents();

  // --- the parts of a step -------------------------------------------------------------
  /// Returns markedCount, after handing it to plotMarked.
  std::int32_t DrawWorld(const RunParams& params);
  void MoveAgents(const RunParams& params);
  void Sniff(std::int32_t agentIndex, std::int32_t angleThreshold);
  void Diffuse(long double evaporateRate);
  void SumNeighbours(std::int32_t x, std::int32_t y);

  /// One toroidal wrap of a coordinate pair at most one cell outside the grid.
  void WrapCoords(std::int32_t& x, std::int32_t& y) const {
    if (x < 0) x += cellsX; else if (x > cellsX - 1) x -= cellsX;
    if (y < 0) y += cellsY; else if (y > cellsY - 1) y -= cellsY;
  }

  // --- rules that need no world --------------------------------------------------------
  /// A mark above evapStep + 2 counts as marked and, without diffusion, loses evapStep.
  static bool EvaporateAndCount(std::int32_t& mark, std::int32_t evapStep, bool diffuseOn) {
    // In 64 bits, so that no evapStep a caller passes overflows; a result beyond the 32-bit
    // range (only a negative step can give one) saturates.
    if (std::int64_t{mark} > std::int64_t{evapStep} + 2) {
      if (!diffuseOn) {
        const std::int64_t lowered = std::int64_t{mark} - evapStep;
        mark = lowered > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(lowered);
      }
      return true;
    }
    return false;
  }
  /// Round(rate * 10) in extended precision.
  static std::int32_t EvapStep(long double evaporateRate);
  /// 1 - rate in extended precision, narrowed to double.
  static double KeepFactor(long double evaporateRate);
  /// The diffused mark of a cell from the sum of its eight neighbours.
  static std::int32_t DiffusedMark(long double neighbourSum, double keepFactor);
  /// One correction on each side: below 0 add 360, then above 360 subtract 360.
  static void NormAngle(double& angle) {
    if (angle < 0) angle += 360;
    if (angle > 360) angle -= 360;
  }
  /// The sector 1..8 of a rounded angle 0..360 (other angles are first brought into it).
  static std::int32_t SectorOf(std::int64_t roundedAngle);
  /// The neighbour offset that stands for sector 1..8.
  static TCellOffset SectorOffset(std::int32_t sector);

 private:
  void SizeScratch();
  /// The drawing pass's repaint of the changed cells of row y.
  void PaintRow(std::int32_t y, std::int32_t threshold);

  passes::TKeptTable keptTable_;
  /// Old marks of the row above, of the row being diffused and of the first row.
  std::vector<std::int32_t> diffusionRows_;
};

}  // namespace trelvash
