// A plain, deliberately slow world that follows the step rules literally: nine wrapped
// look-ups per neighbour sum added in extended precision, Round on extended precision for
// every real-to-integer step, the trigonometric functions for every heading, and pictures
// painted pixel by pixel. It shares nothing with the model's code but the generator, Round
// and the canvas's pixel store, so the fast world can be checked against it cell for cell,
// draw for draw and pixel for pixel.
#pragma once

#include <cfloat>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/world.h"
#include "platform/canvas.h"
#include "platform/random.h"

namespace trelvash::reference {

/// The reference's extended-precision real: the processor's own long double where that is
/// the 80-bit format (x86 with g++ or clang, whichever way the model does its arithmetic),
/// so that there the reference owes nothing to TSoftExtended; elsewhere (a 128-bit quad on
/// 64-bit ARM and WebAssembly, a double with MSVC) TSoftExtended, which the differential
/// tests on x86 hold to the 80-bit format bit for bit.
#if LDBL_MANT_DIG == 64
using TRefReal = long double;
#else
using TRefReal = TSoftExtended;
#endif

struct RefAgent {
  std::int32_t cellX = 0, cellY = 0, posX = 0, posY = 0, radius = 0, heading = 0;
  std::int32_t stepX = 0, stepY = 0;
  std::vector<TCellOffset> sniffDirs;
  std::vector<double> sniffShares;
  std::int64_t sniffSum = 0;
};

/// A value of the model's extended type as the reference's.
TRefReal AsRefReal(const TExtended& x);

/// The straight offset of a heading: (Round(cos a), Round(sin a)), a narrowed to double.
TCellOffset RefHeadingStep(std::int32_t heading);

/// The picture calls, painted one SetPixel at a time with the canvas's pen and brush.
void RefRectangle(TCanvas& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2);
void RefEllipse(TCanvas& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                std::int32_t y2);
/// A one-pixel line from (x0, y0) up to but not including (x1, y1).
void RefLine(TCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

class RefWorld {
 public:
  std::int32_t cellSize = 0, halfCell = 0, cellsX = 0, cellsY = 0;
  std::int32_t panelWidth = 0, panelHeight = 0;
  std::vector<std::vector<std::int32_t>> mark;       ///< [x][y]
  std::vector<std::vector<std::int32_t>> drawnMark;  ///< [x][y]
  std::vector<std::vector<TRefReal>> nbSums;         ///< [x][y]
  std::vector<RefAgent> agents;
  std::optional<TCanvas> cellLayer, agentLayer;
  std::int32_t stepCount = 0;
  TRandom random;
  bool drawing = true;

  /// As TWorld::NewSetup with a fixed seed.
  void NewSetup(std::int32_t cellSize, std::int32_t agentCount, std::int32_t panelWidth,
                std::int32_t panelHeight, std::uint32_t seed);
  std::int32_t DoStep(const RunParams& params);

  std::int32_t DrawWorld(const RunParams& params);
  void MoveAgents(const RunParams& params);
  void Diffuse(TRefReal evaporateRate);
  /// The cell's Draw on the cell layer, as the setup and mouse painting call it.
  void DrawCell(std::int32_t x, std::int32_t y, std::int32_t threshold);

 private:
  void WrapCoords(std::int32_t& x, std::int32_t& y) const;
  void DrawAgent(const RefAgent& agent);
  void Sniff(RefAgent& agent, std::int32_t angleThreshold);
  void ChangeHeading(RefAgent& agent, std::int32_t angleThreshold, std::int32_t wiggleThreshold,
                     std::int32_t sniffRule, std::int32_t sniffThreshold);
  void RandomTurn(RefAgent& agent, std::int32_t limit);
  void FollowEntry(RefAgent& agent, std::size_t entry, std::int32_t wiggleThreshold);
};

}  // namespace trelvash::reference
