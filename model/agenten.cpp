#include "model/agenten.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/convert.h"

namespace trelvash {

TCellOffset HeadingStep(std::int32_t heading) {
  // The angle is narrowed to double on purpose: which side of +-0.5 the cosine of a
  // multiple of 30 degrees falls on depends on it.
  const double a = static_cast<double>(static_cast<long double>(heading) * kDegToRad);
  const long double wide = a;
  return TCellOffset{static_cast<std::int32_t>(Round(std::cos(wide))),
                     static_cast<std::int32_t>(Round(std::sin(wide)))};
}

namespace {

// Headings and limits within their ranges never come near the 32-bit ends; a caller that
// passes wild values gets a saturated heading rather than an overflow.
std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void TAgent::RandomTurn(TRandom& random, std::int32_t limit) {
  // Draw the size first, then the side; a turn of 0 is twice as likely as any other value.
  const std::int32_t size = random.Random(Saturate(std::int64_t{limit} + 1));
  const std::int32_t side = random.Random(2);
  SetHeading(Saturate(std::int64_t{heading} + (side == 1 ? size : -size)));
}

void TAgent::FollowEntry(TRandom& random, std::size_t entry, std::int32_t wiggleThreshold) {
  const TCellOffset chosen = sniffDirs[entry];
  // Row offset as y, column offset as x: (1, 1) is 45 degrees, down and to the right.
  const long double angle = std::atan2(static_cast<long double>(chosen.dy),
                                       static_cast<long double>(chosen.dx));
  SetHeading(static_cast<std::int32_t>(Round(angle * kRadToDeg)));
  RandomTurn(random, wiggleThreshold);
  // The move goes exactly to the chosen neighbour; the wiggle only shapes the next cone.
  SetStepX(chosen.dx);
  SetStepY(chosen.dy);
}

void TAgent::rouletteWheel(TRandom& random, std::int32_t wiggleThreshold) {
  const std::int32_t r = random.Random(100);
  if (sniffDirs.empty()) return;
  // With shares adding up to 100 and r at most 99 the walk stops inside the cone; without
  // a positive share it runs off the end and the last entry is taken.
  std::size_t entry = sniffDirs.size() - 1;
  long double running = 0;
  for (std::size_t i = 0; i < sniffDirs.size() && i < sniffShares.size(); ++i) {
    running += sniffShares[i];
    if (running >= r) {
      entry = i;
      break;
    }
  }
  FollowEntry(random, entry, wiggleThreshold);
}

void TAgent::hillClimbing(TRandom& random, std::int32_t wiggleThreshold) {
  if (sniffDirs.empty()) return;
  // The first of several equal largest shares wins; without a positive share, the first entry.
  std::size_t entry = 0;
  double best = 0;
  for (std::size_t i = 0; i < sniffDirs.size() && i < sniffShares.size(); ++i) {
    if (sniffShares[i] > best) {
      best = sniffShares[i];
      entry = i;
    }
  }
  FollowEntry(random, entry, wiggleThreshold);
}

void TAgent::randomWalk(TRandom& random, std::int32_t angleThreshold) {
  RandomTurn(random, angleThreshold);
  // The step follows the heading as it stands now, before ChangeHeading folds it into 0..360.
  const TCellOffset step = HeadingStep(heading);
  SetStepX(step.dx);
  SetStepY(step.dy);
}

void TAgent::ChangeHeading(TRandom& random, std::int32_t angleThreshold,
                           std::int32_t wiggleThreshold, std::int32_t sniffRule,
                           std::int32_t sniffThreshold) {
  // A sum equal to the threshold is too little to follow.
  if (sniffSum <= sniffThreshold) {
    randomWalk(random, angleThreshold);
  } else if (sniffRule == 1) {
    rouletteWheel(random, wiggleThreshold);
  } else if (sniffRule == 2) {
    hillClimbing(random, wiggleThreshold);
  }
  // One correction on each side; 360 stays 360.
  if (heading < 0) SetHeading(Saturate(std::int64_t{heading} + 360));
  if (heading > 360) SetHeading(heading - 360);
}

void TAgent::Draw(TCanvas& canvas) const {
  canvas.Pen.Width = 1;
  canvas.Pen.Color = clGray;
  canvas.Brush.Color = clRed;
  canvas.Ellipse(posX - radius, posY - radius, posX + radius, posY + radius);
  canvas.Pen.Color = clGreen;
  const TCellOffset line = HeadingStep(heading);
  canvas.MoveTo(posX, posY);
  canvas.LineTo(posX + 4 * line.dx, posY + 4 * line.dy);
}

}  // namespace trelvash
