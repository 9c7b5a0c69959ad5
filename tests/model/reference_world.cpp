/*
 * Plays the model by its plain rules, one cell and one agent at a time, as the yardstick for the
 * tests that compare worlds. NewSetup sizes the field, seeds the generator and places the agents,
 * and has to run before DoStep. A step counts and draws the marks, moves the agents and then
 * diffuses, all on the shared mark grid, so the order of these passes decides the outcome. The
 * order of the random draws matters as much, since one draw more or less shifts those after it.
 * The free functions supply the headings, sectors, colours and shapes that the passes use.
 */
#include "tests/model/reference_world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/convert.h"

namespace trelvash::reference {

namespace {

// The constant the rules use for pi (not pi itself), rounded to the extended format.
const TRefReal& Pi() {
#if LDBL_MANT_DIG == 64
  static const TRefReal pi = 3.141592654L;
#else
  // Parsed from its decimal digits, because a double literal would first be rounded to 53 bits.
  static const TRefReal pi = TSoftExtended::ParseDecimal("3.141592654");
#endif
  return pi;
}

// Callers add in 64 bits and clamp here, so a sum beyond the 32-bit range ends at its limit
// instead of overflowing.
std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The sector 1..8 of a rounded edge angle, by the table: 0..45 is 1, 46..90 is 2, ...,
// 316..360 is 8; other angles are folded into 0..360 first.
std::int32_t Sector(std::int64_t angle) {
  std::int64_t k = angle % 360;
  // The remainder keeps the sign of the angle, so -30 becomes 330 and lands in sector 8.
  if (k < 0) k += 360;
  // 0 and 360 differ here: 0 is sector 1, but 360 or 720 leaves the remainder 0 and has to go to
  // sector 8.
  if (k == 0 && angle > 0) k = 360;
  if (k <= 45) return 1;
  if (k <= 90) return 2;
  if (k <= 135) return 3;
  if (k <= 180) return 4;
  if (k <= 225) return 5;
  if (k <= 270) return 6;
  if (k <= 315) return 7;
  return 8;
}

TCellOffset SectorOffset(std::int32_t sector) {
  switch (sector) {
    case 1:
      return {1, 1};
    case 2:
      return {0, 1};
    case 3:
      return {-1, 1};
    case 4:
      return {-1, 0};
    case 5:
      return {-1, -1};
    case 6:
      return {0, -1};
    case 7:
      return {1, -1};
    default:
      return {1, 0};
  }
}

// Folds by one turn at most and leaves both 0 and 360 as they are; Sector takes care of what still
// lies outside.
void NormAngle(double& angle) {
  if (angle < 0) angle += 360;
  if (angle > 360) angle -= 360;
}

// A mark at or below the threshold counts as 0 and gives black. The products are 64-bit, so a huge
// mark is clipped, not wrapped: mark 10 gives (30, 80, 30), mark 32 gives (96, 255, 96).
TColor CellColour(std::int32_t mark, std::int32_t threshold) {
  const std::int64_t v = mark > threshold ? mark : 0;
  const auto channel = [v](std::int64_t factor) {
    std::int64_t c = factor * v;
    if (c > 255) c = 255;
    if (c < 0) c = 0;
    return static_cast<std::uint8_t>(c);
  };
  return Rgb(channel(3), channel(8), channel(3));
}

}  // namespace

TRefReal AsRefReal(const TExtended& x) {
#if LDBL_MANT_DIG == 64
  // The same ten bytes: significand, then sign and exponent.
  long double v = 0;
  const std::uint64_t significand = x.Significand();
  const std::uint16_t signExponent = x.SignExponent();
  std::memcpy(&v, &significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExponent, 2);
  return v;
#else
  return TSoftExtended::FromBits(x.Significand(), x.SignExponent());
#endif
}

// The cosine and sine are the platform's on its long double, of whatever precision: only
// the side of +-1/2 they fall on matters, and no double comes near enough to a multiple of
// pi / 6 for a more precise function to fall on the other side.
TCellOffset RefHeadingStep(std::int32_t heading) {
  // The narrowing to double and the slightly large Pi() settle the ties. Heading 30 lands a little
  // above pi / 6, so its sine exceeds 1/2 and the step is (1, 1); at 60 the cosine falls below 1/2
  // and the step is (0, 1).
  const double a = static_cast<double>(static_cast<TRefReal>(heading) * (Pi() / 180));
  return TCellOffset{static_cast<std::int32_t>(Round(std::cos(static_cast<long double>(a)))),
                     static_cast<std::int32_t>(Round(std::sin(static_cast<long double>(a))))};
}

void RefRectangle(TCanvas& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2) {
  const std::int64_t w = std::max(canvas.Pen.Width, 1);
  for (std::int64_t y = std::max<std::int64_t>(y1, 0);
       y < std::min<std::int64_t>(y2, canvas.Height()); ++y) {
    for (std::int64_t x = std::max<std::int64_t>(x1, 0);
         x < std::min<std::int64_t>(x2, canvas.Width()); ++x) {
      // The rim is measured from the rectangle's own edges, not the clipped ones, so a rectangle
      // cut off by the canvas gets no rim along the cut. x2 and y2 are exclusive.
      const bool rim = y < y1 + w || y >= y2 - w || x < x1 + w || x >= x2 - w;
      canvas.SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                      rim ? canvas.Pen.Color : canvas.Brush.Color);
    }
  }
}

void RefEllipse(TCanvas& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                std::int32_t y2) {
  // An empty box draws nothing, which also keeps the radii below from being 0 as divisors.
  if (x2 <= x1 || y2 <= y1) return;
  const TRefReal cx = (static_cast<TRefReal>(x1) + x2) / 2;
  const TRefReal cy = (static_cast<TRefReal>(y1) + y2) / 2;
  const TRefReal rx = (static_cast<TRefReal>(x2) - x1) / 2;
  const TRefReal ry = (static_cast<TRefReal>(y2) - y1) / 2;
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    if (x < x1 || x >= x2 || y < y1 || y >= y2) return false;
    // Tests the pixel's centre. In a 4 x 4 box the corner gives 0.75² + 0.75² = 1.125 and is out,
    // its neighbour 0.25² + 0.75² = 0.625 and is in.
    const TRefReal dx = (static_cast<TRefReal>(x) + 0.5 - cx) / rx;
    const TRefReal dy = (static_cast<TRefReal>(y) + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1;
  };
  const std::int64_t w = std::max(canvas.Pen.Width, 1);
  for (std::int64_t y = std::max<std::int64_t>(y1, 0);
       y < std::min<std::int64_t>(y2, canvas.Height()); ++y) {
    for (std::int64_t x = std::max<std::int64_t>(x1, 0);
         x < std::min<std::int64_t>(x2, canvas.Width()); ++x) {
      if (!inside(x, y)) continue;
      bool rim = false;
      for (std::int64_t k = 1; k <= w; ++k) {
        // A pixel is rim when a step of up to w pixels along a row or column leaves the ellipse.
        // In the 4 x 4 box this leaves the middle 2 x 2 for the brush.
        if (!inside(x - k, y) || !inside(x + k, y) || !inside(x, y - k) || !inside(x, y + k)) {
          rim = true;
        }
      }
      canvas.SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                      rim ? canvas.Pen.Color : canvas.Brush.Color);
    }
  }
}

void RefLine(TCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  std::int64_t cx = x0, cy = y0;
  const std::int64_t dx = std::llabs(std::int64_t{x1} - cx);
  const std::int64_t dy = -std::llabs(std::int64_t{y1} - cy);
  const std::int64_t sx = cx < x1 ? 1 : -1;
  const std::int64_t sy = cy < y1 ? 1 : -1;
  std::int64_t err = dx + dy;
  // The end point itself is not painted, and a line of length 0 paints nothing.
  while (cx != x1 || cy != y1) {
    canvas.SetPixel(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), canvas.Pen.Color);
    const std::int64_t e2 = 2 * err;
    // Both tests use the same e2, so one round may move in x and y together; that is how a
    // diagonal advances.
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
  canvas.MoveTo(x1, y1);
}

// --- setup ---------------------------------------------------------------------------------

void RefWorld::NewSetup(std::int32_t newCellSize, std::int32_t agentCount,
                        std::int32_t newPanelWidth, std::int32_t newPanelHeight,
                        std::uint32_t seed) {
  cellSize = newCellSize;
  // Halves round to even: size 1 gives 0, 5 gives 2 and 7 gives 4. The cell counts round too, so
  // 404 / 7 = 57.7 makes 58 columns.
  halfCell = static_cast<std::int32_t>(Round(static_cast<TRefReal>(cellSize) / 2));
  cellsX = static_cast<std::int32_t>(Round(static_cast<TRefReal>(newPanelWidth) / cellSize));
  cellsY = static_cast<std::int32_t>(Round(static_cast<TRefReal>(newPanelHeight) / cellSize));
  panelWidth = newPanelWidth;
  panelHeight = newPanelHeight;
  mark.assign(static_cast<std::size_t>(cellsX), std::vector<std::int32_t>(cellsY, 0));
  drawnMark = mark;
  nbSums.assign(static_cast<std::size_t>(cellsX), std::vector<TRefReal>(cellsY, TRefReal(0)));
  agents.clear();
  cellLayer.reset();
  agentLayer.reset();
  if (drawing) {
    cellLayer.emplace(panelWidth, panelHeight);
    agentLayer.emplace(panelWidth, panelHeight);
  }
  for (std::int32_t y = 0; y < cellsY; ++y) {
    for (std::int32_t x = 0; x < cellsX; ++x) {
      mark[x][y] = 1;
      // Any value other than the mark 1 would do: it keeps DrawCell from returning early, so each
      // cell is painted once.
      drawnMark[x][y] = 100;
      if (cellLayer) {
        DrawCell(x, y, 0);
      } else {
        drawnMark[x][y] = mark[x][y];
      }
    }
  }
  agents.resize(static_cast<std::size_t>(std::max(agentCount, 0)));
  random.Seed(seed);
  for (RefAgent& agent : agents) {
    // Each agent draws column, row and heading in this order, agent after agent.
    agent.cellX = random.Random(cellsX);
    agent.cellY = random.Random(cellsY);
    agent.posX = agent.cellX * cellSize + halfCell;
    agent.posY = agent.cellY * cellSize + halfCell;
    agent.radius = 2;
    agent.heading = random.Random(360);
    if (agentLayer) DrawAgent(agent);
  }
  stepCount = 0;
}

// --- step ----------------------------------------------------------------------------------

std::int32_t RefWorld::DoStep(const RunParams& params) {
  // The count and the picture show the field and the agents before this step's moves; diffusion
  // comes last and spreads the marks just left behind.
  const std::int32_t count = DrawWorld(params);
  MoveAgents(params);
  if (params.diffuseOn) Diffuse(AsRefReal(params.evaporateRate));
  // Counted in unsigned arithmetic, where passing the maximum is defined.
  stepCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(stepCount) + 1u);
  return count;
}

// Corrects by one field size, enough because callers go at most one cell beyond the edge.
void RefWorld::WrapCoords(std::int32_t& x, std::int32_t& y) const {
  if (x < 0) {
    x += cellsX;
  } else if (x > cellsX - 1) {
    x -= cellsX;
  }
  if (y < 0) {
    y += cellsY;
  } else if (y > cellsY - 1) {
    y -= cellsY;
  }
}

void RefWorld::DrawCell(std::int32_t x, std::int32_t y, std::int32_t threshold) {
  // Compares marks, not colours: a new threshold alone does not repaint a cell.
  if (mark[x][y] == drawnMark[x][y]) return;
  const TColor colour = CellColour(mark[x][y], threshold);
  cellLayer->Pen.Color = colour;
  cellLayer->Brush.Color = colour;
  const std::int32_t px = x * cellSize + halfCell;
  const std::int32_t py = y * cellSize + halfCell;
  // At cell size 1 the half is 0 and the general rectangle would be empty, so a single pixel is
  // drawn.
  if (halfCell == 0) {
    RefRectangle(*cellLayer, px, py, px + 1, py + 1);
  } else {
    // The side is twice the rounded half: size 7 paints 8 pixels and overlaps its neighbours, size
    // 5 paints 4 and leaves gaps.
    RefRectangle(*cellLayer, px - halfCell, py - halfCell, px + halfCell, py + halfCell);
  }
  drawnMark[x][y] = mark[x][y];
}

void RefWorld::DrawAgent(const RefAgent& agent) {
  TCanvas& canvas = *agentLayer;
  canvas.Pen.Width = 1;
  canvas.Pen.Color = clGray;
  canvas.Brush.Color = clRed;
  RefEllipse(canvas, agent.posX - agent.radius, agent.posY - agent.radius,
             agent.posX + agent.radius, agent.posY + agent.radius);
  canvas.Pen.Color = clGreen;
  const TCellOffset line = RefHeadingStep(agent.heading);
  RefLine(canvas, agent.posX, agent.posY, agent.posX + 4 * line.dx, agent.posY + 4 * line.dy);
}

std::int32_t RefWorld::DrawWorld(const RunParams& params) {
  // The agent layer is wiped on each step, while the cell layer keeps its pixels and is updated
  // cell by cell.
  if (agentLayer) {
    agentLayer->Brush.Color = clWhite;
    agentLayer->Pen.Color = clWhite;
    RefRectangle(*agentLayer, 0, 0, agentLayer->Width(), agentLayer->Height());
  }
  const auto evapStep = static_cast<std::int32_t>(Round(AsRefReal(params.evaporateRate) * 10));
  std::int32_t markedCount = 0;
  for (std::int32_t y = 0; y < cellsY; ++y) {
    for (std::int32_t x = 0; x < cellsX; ++x) {
      // A counted mark is at least evapStep + 3, so evaporation never takes it below 3. With
      // diffusion on, the mark is counted but left alone.
      if (mark[x][y] > evapStep + 2) {
        if (!params.diffuseOn) mark[x][y] -= evapStep;
        ++markedCount;
      }
      if (cellLayer) DrawCell(x, y, params.visibilityThreshold);
    }
  }
  if (agentLayer) {
    for (const RefAgent& agent : agents) DrawAgent(agent);
  }
  return markedCount;
}

void RefWorld::Sniff(RefAgent& agent, std::int32_t angleThreshold) {
  // The shift by 22.5 centres the sectors on the eight directions. Heading 0 with threshold 45
  // gives 292.5 and 22.5, rounded to 292 and 22: sectors 7, 8 and 1.
  double e1 = static_cast<double>(std::int64_t{agent.heading} - angleThreshold) - 22.5;
  double e2 = static_cast<double>(std::int64_t{agent.heading} + angleThreshold) - 22.5;
  NormAngle(e1);
  NormAngle(e2);
  const std::int32_t s1 = Sector(Round(e1));
  const std::int32_t s2 = Sector(Round(e2));
  agent.sniffDirs.clear();
  std::int32_t sector = s1;
  for (;;) {
    agent.sniffDirs.push_back(SectorOffset(sector));
    if (sector == s2) break;
    sector = sector == 8 ? 1 : sector + 1;
  }
  std::vector<std::int32_t> seen;
  agent.sniffSum = 0;
  for (const TCellOffset& d : agent.sniffDirs) {
    std::int32_t x = agent.cellX + d.dx;
    std::int32_t y = agent.cellY + d.dy;
    WrapCoords(x, y);
    seen.push_back(mark[x][y]);
    agent.sniffSum += mark[x][y];
  }
  agent.sniffShares.assign(agent.sniffDirs.size(), 0.0);
  // Without a positive sum the shares stay 0 and nothing is divided.
  if (agent.sniffSum > 0) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const TRefReal share =
          static_cast<TRefReal>(seen[i]) / static_cast<TRefReal>(agent.sniffSum) * 100;
      agent.sniffShares[i] = static_cast<double>(share);
    }
  }
}

void RefWorld::RandomTurn(RefAgent& agent, std::int32_t limit) {
  const std::int32_t size = random.Random(Saturate(std::int64_t{limit} + 1));
  // The side is drawn even when the size is 0, so a turn costs two draws regardless.
  const std::int32_t side = random.Random(2);
  agent.heading = Saturate(std::int64_t{agent.heading} + (side == 1 ? size : -size));
}

void RefWorld::FollowEntry(RefAgent& agent, std::size_t entry, std::int32_t wiggleThreshold) {
  const TCellOffset chosen = agent.sniffDirs[entry];
  // The platform's atan2 on its long double: the angle is a multiple of pi / 4 and Pi() is
  // about 4e-10 above pi, so the product lies that far from a multiple of 45 however the
  // angle's last bit falls.
  const TRefReal angle =
      std::atan2(static_cast<long double>(chosen.dy), static_cast<long double>(chosen.dx));
  // The offset (-1, 1) gives 135 and (0, -1) gives -90, which ChangeHeading later folds to 270.
  // The wiggle changes only the heading; the step still goes to the chosen cell.
  agent.heading = static_cast<std::int32_t>(Round(angle * (180 / Pi())));
  RandomTurn(agent, wiggleThreshold);
  agent.stepX = chosen.dx;
  agent.stepY = chosen.dy;
}

void RefWorld::ChangeHeading(RefAgent& agent, std::int32_t angleThreshold,
                             std::int32_t wiggleThreshold, std::int32_t sniffRule,
                             std::int32_t sniffThreshold) {
  if (agent.sniffSum <= sniffThreshold) {
    RandomTurn(agent, angleThreshold);
    // Taken before the heading is folded, and that matters: -30 steps (1, -1), but 330 would step
    // (1, 0), as Pi() pushes the two sines to different sides of -1/2.
    const TCellOffset step = RefHeadingStep(agent.heading);
    agent.stepX = step.dx;
    agent.stepY = step.dy;
  } else if (sniffRule == 1) {
    const std::int32_t r = random.Random(100);
    // Stands when the running total never reaches r, as with shares that are all 0 and r above 0.
    std::size_t entry = agent.sniffDirs.size() - 1;
    TRefReal running = 0;
    for (std::size_t i = 0; i < agent.sniffDirs.size(); ++i) {
      running += agent.sniffShares[i];
      // With shares 20, 30 and 50, r = 20 still picks the first entry and r = 21 the second.
      if (running >= r) {
        entry = i;
        break;
      }
    }
    FollowEntry(agent, entry, wiggleThreshold);
  } else if (sniffRule == 2) {
    std::size_t entry = 0;
    double best = 0;
    for (std::size_t i = 0; i < agent.sniffDirs.size(); ++i) {
      // The strict comparison gives a tie to the earlier entry.
      if (agent.sniffShares[i] > best) {
        best = agent.sniffShares[i];
        entry = i;
      }
    }
    FollowEntry(agent, entry, wiggleThreshold);
  }
  // Under a rule other than 1 or 2, a sum above the threshold leaves heading and step unchanged
  // and draws nothing.
  if (agent.heading < 0) agent.heading = Saturate(std::int64_t{agent.heading} + 360);
  if (agent.heading > 360) agent.heading -= 360;
}

void RefWorld::MoveAgents(const RunParams& params) {
  // Agents move one after another on the live field, so a later one smells what earlier ones have
  // just left.
  for (RefAgent& agent : agents) {
    Sniff(agent, params.angleThreshold);
    ChangeHeading(agent, params.angleThreshold, params.wiggleThreshold,
                  static_cast<std::int32_t>(params.sniffRule), params.sniffThreshold);
    std::int32_t x = agent.cellX + agent.stepX;
    std::int32_t y = agent.cellY + agent.stepY;
    WrapCoords(x, y);
    // The mark goes on the cell being left, not the one entered, and stops at the 32-bit maximum.
    std::int32_t& left = mark[agent.cellX][agent.cellY];
    left = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{left} + params.markStrength, std::numeric_limits<std::int32_t>::max()));
    agent.cellX = x;
    agent.cellY = y;
    agent.posX = x * cellSize + halfCell;
    agent.posY = y * cellSize + halfCell;
  }
}

void RefWorld::Diffuse(TRefReal evaporateRate) {
  // All sums are taken before any mark changes, so the result does not depend on the order of the
  // cells.
  for (std::int32_t y = 0; y < cellsY; ++y) {
    for (std::int32_t x = 0; x < cellsX; ++x) {
      TRefReal sum = 0;
      for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          std::int32_t nx = x + dx;
          std::int32_t ny = y + dy;
          WrapCoords(nx, ny);
          sum += mark[nx][ny];
        }
      }
      // On narrow fields wrapped neighbours coincide and count repeatedly; a lone cell gets eight
      // times its own mark.
      sum -= mark[x][y];
      nbSums[x][y] = sum;
    }
  }
  // Narrowing to double decides ties: at rate 0.13 the factor is just under 0.87, so an average of
  // 50 gives 43.4999... and 43.
  const auto keepFactor = static_cast<double>(1 - evaporateRate);
  for (std::int32_t y = 0; y < cellsY; ++y) {
    for (std::int32_t x = 0; x < cellsX; ++x) {
      // The average is rounded before the factor applies: 262 / 8 = 32.75 becomes 33, and 33 *
      // 0.87 = 28.71 gives 29, where a single rounding would give 28.
      const std::int64_t a = Round(nbSums[x][y] / 8);
      const std::int64_t m = Round(static_cast<TRefReal>(a) * static_cast<TRefReal>(keepFactor));
      mark[x][y] = static_cast<std::int32_t>(m >= 1 ? m : 1);
    }
  }
}

}  // namespace trelvash::reference
