// The simulated world: the toroidal grid of marks, the agents, the one random generator,
// and the run cycle that builds the world and advances it one time step at a time.
//
// The world takes its inputs as values: the two setup values and the panel size at a new
// setup, and RunParams at every step. It knows nothing of windows or pictures; whoever
// wants to see it (the window's picture and chart, the batch runner's picture, metrics)
// attaches a TWorldObserver and is called at the few moments listed there. Nothing it
// observes can change a mark, an agent or a draw of the generator, and a world that nobody
// observes does no work for observers. A mark set from outside the run (the mouse, a
// replayed session, a mark given on the command line) is set through SetMark, which tells
// the observers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/agenten.h"
#include "model/cell_P.h"
#include "model/grid.h"
#include "model/parameters.h"
#include "platform/extended.h"
#include "platform/random.h"

namespace trelvash {

namespace passes {
class TKeptTable;
}
class TConeTable;
class TBandPool;

/// The evaporation rate when the window opens: the extended value nearest to 0.13
/// (0.129999999999999999996), as its bits.
inline constexpr TExtended kDefaultEvaporateRate = TExtended::FromBits(0x851EB851EB851EB8u, 0x3FFC);

/// The run parameters, read once at the start of each step.
/// Their ranges and defaults are those of the table of parameters (model/parameters.h).
struct RunParams {
  /// degrees 0..180: cone half-width, random-walk turn
  std::int32_t angleThreshold = ParameterOf(TParameterId::AngleThreshold).defaultValue;
  /// degrees 0..180: turn after following marks
  std::int32_t wiggleThreshold = ParameterOf(TParameterId::WiggleThreshold).defaultValue;
  /// 0..100 mark units dropped per agent and step
  std::int32_t markStrength = ParameterOf(TParameterId::MarkStrength).defaultValue;
  /// 0..100: a cone sum at or below it means wander
  std::int32_t sniffThreshold = ParameterOf(TParameterId::SniffThreshold).defaultValue;
  /// 0..100: marks at or below it paint as 0
  std::int32_t visibilityThreshold = ParameterOf(TParameterId::VisibilityThreshold).defaultValue;
  TExtended evaporateRate = kDefaultEvaporateRate;  ///< 0..1, extended precision
  TSniffRule sniffRule = TSniffRule::HillClimbing;
  bool diffuseOn = true;  ///< diffusion on, or evaporation in the drawing pass

  /// Throws std::invalid_argument naming the first value outside its range.
  void Check() const;
};

/// The names of the sniff rules, as the command lines and the session files write them:
/// "roulette", "hill", and "none" for neither.
struct TSniffRuleName {
  TSniffRule rule;
  std::string_view name;
};
inline constexpr TSniffRuleName kSniffRuleNames[] = {
    {TSniffRule::RouletteWheel, "roulette"},
    {TSniffRule::HillClimbing, "hill"},
    {TSniffRule::None, "none"},
};
/// The name of `rule`; "none" for a value that is no rule.
std::string_view SniffRuleName(TSniffRule rule);
/// The rule called `name`, or nothing.
std::optional<TSniffRule> SniffRuleNamed(std::string_view name);

/// The columns (rows) of the grid for a panel side and a cell size: Round(side / cellSize),
/// as the world sizes its grid; 0 for a cell size below 1.
std::int64_t GridCells(std::int64_t panelSide, std::int32_t cellSize);
/// Half a cell's edge, Round(cellSize / 2): where its centre lies from its corner, and half
/// the side of the square it is drawn as.
std::int32_t HalfCell(std::int32_t cellSize);

/// The marks of the field in one contiguous plane, with cells[x][y] handing out TCell views
/// on them.
class TCellGrid {
 public:
  class Column {
   public:
    Column(const TCellGrid& grid, std::int32_t x) : grid_(grid), x_(x) {}
    TCell operator[](std::int32_t y) const { return grid_.At(x_, y); }

   private:
    const TCellGrid& grid_;
    std::int32_t x_;
  };

  Column operator[](std::int32_t x) const { return Column(*this, x); }
  TCell At(std::int32_t x, std::int32_t y) const {
    return TCell(marks.At(x, y), x * cellSize_ + halfCell_, y * cellSize_ + halfCell_, halfCell_);
  }

  std::int32_t Cols() const { return marks.Cols(); }
  std::int32_t Rows() const { return marks.Rows(); }
  bool Empty() const { return marks.Empty(); }

  /// cols x rows cells with mark 0.
  void Assign(std::int32_t cols, std::int32_t rows, std::int32_t cellSize, std::int32_t halfCell);
  void Release();

  TGrid<std::int32_t> marks;  ///< mark of every cell; write marks here

 private:
  std::int32_t cellSize_ = 0;
  std::int32_t halfCell_ = 0;
};

class TWorld;

/// How a mark set from outside the run shows in a picture of the field: painted (the
/// picture shows it from the next drawing pass on) or erased (the cell is repainted at once,
/// with threshold 0).
enum class TMarkKind { Paint, Erase };

/// Watches a world: a picture of the field, the chart of marked cells, metrics, a recorder.
/// The world calls its observers in the order they were attached, at these moments only. An
/// observer reads the world it is handed and changes nothing in it.
class TWorldObserver {
 public:
  virtual ~TWorldObserver() = default;

  /// A new setup has built its field (every mark 1) and has no agent yet. When the agent
  /// count then fails, this is the last call of the setup.
  virtual void FieldCreated(const TWorld& world) { (void)world; }
  /// The new setup has placed its agents; stepCount is 0.
  virtual void AgentsPlaced(const TWorld& world) { (void)world; }
  /// The observation point of a step: after the drawing pass's evaporation and count and
  /// before the agents move, with the step's parameters and count. stepCount is still the
  /// number of steps done before this one. The moment the window paints and plots.
  virtual void Observe(const TWorld& world, const RunParams& params, std::int32_t markedCount) {
    (void)world, (void)params, (void)markedCount;
  }
  /// The world has been released (FreeWorld), or a setup failed before it had a field.
  virtual void WorldReleased(const TWorld& world) { (void)world; }
  /// SetMark has set the mark of cell (x, y), between two steps; the cell holds its new mark.
  virtual void MarkChanged(const TWorld& world, std::int32_t x, std::int32_t y, TMarkKind kind) {
    (void)world, (void)x, (void)y, (void)kind;
  }
};

class TWorld {
 public:
  TWorld();
  ~TWorld();
  TWorld(const TWorld&) = delete;
  TWorld& operator=(const TWorld&) = delete;

  // --- geometry, set by SizeGrid and kept until the next one ---------------------------
  std::int32_t cellSize = 0;    ///< edge of a cell in pixels, 1..10
  std::int32_t halfCell = 0;    ///< Round(cellSize / 2)
  std::int32_t cellsX = 0;      ///< columns
  std::int32_t cellsY = 0;      ///< rows
  std::int32_t panelWidth = 0;  ///< the drawing panel the grid was sized for, in pixels
  std::int32_t panelHeight = 0;

  // --- the world ------------------------------------------------------------------------
  TCellGrid cells;  ///< cells[x][y], x the column, y the row
  /// Neighbour sums of the latest diffusion. Only grids of at most kNbSumsCells cells keep
  /// them; a larger grid leaves the plane empty, since nothing in the program reads it and
  /// writing 16 bytes per cell would add more memory traffic to a large step than the
  /// diffusion itself causes.
  TGrid<TExtended> nbSums;
  static constexpr std::int64_t kNbSumsCells = 65536;
  std::vector<TAgent> agents;  ///< in creation order: placed, moved and observed in it
  std::int32_t stepCount = 0;  ///< steps since the last setup; wraps at 2^31
  TRandom random;              ///< the one generator the world shares
  /// When set, MoveAgents leaves here the cone of every agent's sniff in its latest call, in
  /// list order, for whoever follows the sniffs (tests). The agents keep no cone.
  std::vector<TCone>* sniffLog = nullptr;

  // --- how the world is driven ----------------------------------------------------------
  /// The seed PlaceAgents starts the generator from; a clock seed when empty.
  std::optional<std::uint32_t> seed;
  /// The seed the latest PlaceAgents used.
  std::uint32_t placementSeed = 0;

  /// How many threads the passes over the field (the drawing pass's evaporation and count,
  /// and the diffusion) run on: 1, the default, or more, or kAutomaticThreads for
  /// AutomaticThreads of each setup's grid. The passes split the field into bands of rows, at
  /// most one band a row; the marks, the counts and everything observed are the same at any
  /// number of threads. From kThreadedAgents agents on the moves use the bands' threads as
  /// well, with the results of moving the agents one after another in list order (see
  /// MoveAgents). Takes effect at once and for every later setup; where the platform has no
  /// threads, or a thread cannot be started, the passes run on one.
  void SetThreads(std::int32_t threads);
  static constexpr std::int32_t kAutomaticThreads = 0;
  /// What SetThreads was given.
  std::int32_t ThreadsAsked() const { return threadsAsked_; }
  /// The bands the passes split the present grid into.
  std::int32_t Bands() const;
  /// The threads for a grid of `cells` cells when the choice is left to the world: the
  /// processor's cores from kThreadedCells cells on, below it 1 (a small grid's passes take
  /// less time than waking the threads).
  static std::int32_t AutomaticThreads(std::int64_t cells);
  static constexpr std::int64_t kThreadedCells = std::int64_t{1} << 20;
  /// From how many agents the moves run on the bands' threads, where there are two bands or
  /// more and each has at least two rows.
  static constexpr std::size_t kThreadedAgents = 4096;

  /// Adds an observer (not owned; it must outlive its attachment). Attaching one twice
  /// has no further effect. An observer attached between setups sees the next setup.
  void Attach(TWorldObserver& observer);
  /// Removes an observer; one that is not attached is ignored.
  void Detach(TWorldObserver& observer);
  bool Observed() const { return !observers_.empty(); }

  // --- run cycle -----------------------------------------------------------------------
  /// Builds a new world: grid, empty agent list, cells, agents, stepCount 0.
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
  /// Releases agents and grid; stepCount 0. Geometry stays.
  void FreeWorld();
  /// True between a setup that got past its grid and the next FreeWorld.
  bool HasWorld() const { return !cells.Empty(); }
  /// Sets the mark of cell (x, y) to `value` from outside the run, between two steps, and
  /// tells the observers (MarkChanged). Throws std::out_of_range for a cell outside the grid.
  void SetMark(std::int32_t x, std::int32_t y, std::int32_t value, TMarkKind kind);

  // --- the parts of a setup ------------------------------------------------------------
  void SizeGrid(std::int32_t cellSize, std::int32_t panelWidth, std::int32_t panelHeight);
  void CreateCells();
  void InitField();
  void CreateAgents(std::int32_t agentCount);
  void PlaceAgents();

  // --- the parts of a step -------------------------------------------------------------
  /// The drawing pass: evaporation and count over the whole field, then the observers'
  /// Observe. Returns markedCount.
  std::int32_t DrawWorld(const RunParams& params);
  /// Every agent in list order sniffs, turns by the step's rule, drops its mark on the cell
  /// it leaves and steps on. With many agents on threads (SetThreads) the work is split, and
  /// the marks, agents and generator come out as they do one agent after another: the marks
  /// an agent smells are its cone's marks at the step's start plus the drops of the agents
  /// before it on the cells they leave, which are the cells they stand on at the start.
  void MoveAgents(const RunParams& params);
  /// Whether the latest MoveAgents split its work over threads.
  bool MovedOnThreads() const { return movedOnThreads_; }
  /// What the agent at `agentIndex` smells now with the angle threshold. Throws
  /// std::out_of_range for an index without an agent and for an agent outside the grid.
  TCone Sniff(std::int32_t agentIndex, std::int32_t angleThreshold);
  void Diffuse(TExtended evaporateRate);

  /// One toroidal wrap of a coordinate pair at most one cell outside the grid.
  void WrapCoords(std::int32_t& x, std::int32_t& y) const {
    if (x < 0)
      x += cellsX;
    else if (x > cellsX - 1)
      x -= cellsX;
    if (y < 0)
      y += cellsY;
    else if (y > cellsY - 1)
      y -= cellsY;
  }

  // --- rules that need no world --------------------------------------------------------
  /// The bytes a grid of cols x rows cells takes: its marks, its neighbour sums where it
  /// keeps them, and the diffusion's scratch rows for `bands` bands. What SizeGrid checks
  /// against the memory; the agents come on top (sizeof(TAgent) each).
  static TExtended GridBytes(std::int64_t cols, std::int64_t rows, std::int32_t bands = 1);
  /// Round(rate * 10) in extended precision.
  static std::int32_t EvapStep(TExtended evaporateRate);
  /// 1 - rate in extended precision, narrowed to double.
  static double KeepFactor(TExtended evaporateRate);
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
  /// The count of marked cells kept from the latest diffusion for the next drawing pass.
  struct TKeptCount {
    bool valid = false;
    bool anyStep = false;       ///< every mark is at most 2: the count is 0 whatever the step
    std::int32_t evapStep = 0;  ///< the count is that of marks above evapStep + 2
    std::int32_t count = 0;
    std::uint64_t writeAccesses = 0;  ///< the marks' WriteAccesses when it was made
  };
  /// The marked count the drawing pass would find now at evapStep, if the kept one holds.
  bool KeptCount(std::int32_t evapStep, std::int32_t& count) const;
  std::int32_t CountMarked(std::int32_t evapStep, bool diffuseOn);
  void SizeScratch();
  /// Bands and threads for the present grid and ThreadsAsked: fewer when threads cannot be
  /// had. Sizes the scratch; throws std::bad_alloc only when one band's does not fit.
  void SizeBands();
  /// Rows first..last-1 of band `band` of bands_.
  std::int32_t BandRow(std::int32_t band) const;
  template <class Band>
  void RunBands(Band& band);
  /// MoveAgents on the bands' threads (band_moves.cpp); false, with nothing changed, where
  /// the world is not set up for it: too few agents or bands, no room for the scratch, or an
  /// agent outside the grid or heading outside 0..360 (the moves one by one say so).
  template <TSniffRule kRule>
  bool MoveInBands(const RunParams& params);
  /// Sizes the scratch of MoveInBands for the agents and bands; leaves it empty where the
  /// moves stay on one thread or there is no room for it.
  void SizeMoveScratch();
  void ReleaseGrid();
  template <class Call>
  void Notify(Call call) const;

  std::vector<TWorldObserver*> observers_;
  /// The diffusion's table of kept marks for the latest rate (field_passes.h).
  std::unique_ptr<passes::TKeptTable> keptTable_;
  /// The cones of the latest angle threshold (world.cpp).
  std::unique_ptr<TConeTable> coneTable_;
  /// For each band: the old marks of the row above it and of the row below it, and a ring of
  /// three rows (the row above the one being diffused, that row, the row below).
  std::vector<std::int32_t> diffusionRows_;
  std::int32_t threadsAsked_ = 1;
  std::int32_t bands_ = 1;
  std::unique_ptr<TBandPool> pool_;  ///< with bands_ threads, when bands_ > 1
  /// What each band of a pass leaves for the others.
  struct TBandScratch {
    std::uint32_t count = 0;
    bool aboveNarrow = false;  ///< the copy of the row above the band
    bool belowNarrow = false;  ///< the copy of the row below the band
  };
  std::vector<TBandScratch> bandScratch_;
  struct TMoveScratch;
  std::unique_ptr<TMoveScratch> moveScratch_;  ///< band_moves.cpp
  bool movedOnThreads_ = false;
  TKeptCount keptCount_;
};

}  // namespace trelvash
