#include "model/agenten.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/canvas.h"
#include "platform/convert.h"

namespace trelvash {

namespace {

TCellOffset ComputeHeadingStep(std::int32_t heading) {
  // The angle is narrowed to double on purpose: which side of +-0.5 the cosine of a
  // multiple of 30 degrees falls on depends on it.
  const double a = static_cast<double>(static_cast<long double>(heading) * kDegToRad);
  const long double wide = a;
  return TCellOffset{static_cast<std::int32_t>(Round(std::cos(wide))),
                     static_cast<std::int32_t>(Round(std::sin(wide)))};
}

// The steps of the headings that turns and pictures meet (a heading 0..360 turned by up to
// 180 either way, and some room), worked out once by the rule above.
class THeadingSteps {
 public:
  static constexpr std::int32_t kLow = -720;
  static constexpr std::int32_t kHigh = 1080;

  THeadingSteps() {
    for (std::int32_t h = kLow; h < kHigh; ++h) {
      const TCellOffset step = ComputeHeadingStep(h);
      steps_[h - kLow][0] = static_cast<std::int8_t>(step.dx);
      steps_[h - kLow][1] = static_cast<std::int8_t>(step.dy);
    }
  }

  TCellOffset Step(std::int32_t heading) const {
    if (heading < kLow || heading >= kHigh) return ComputeHeadingStep(heading);
    return TCellOffset{steps_[heading - kLow][0], steps_[heading - kLow][1]};
  }

 private:
  std::int8_t steps_[kHigh - kLow][2];
};

// Round(atan2(dy, dx) in degrees) for the nine offsets -1..1 x -1..1, indexed
// (dy + 1) * 3 + (dx + 1).
class TOffsetHeadings {
 public:
  TOffsetHeadings() {
    for (std::int32_t dy = -1; dy <= 1; ++dy) {
      for (std::int32_t dx = -1; dx <= 1; ++dx)
        headings_[(dy + 1) * 3 + (dx + 1)] = Compute(dx, dy);
    }
  }

  std::int32_t Heading(TCellOffset offset) const {
    if (offset.dx < -1 || offset.dx > 1 || offset.dy < -1 || offset.dy > 1) {
      return Compute(offset.dx, offset.dy);
    }
    return headings_[(offset.dy + 1) * 3 + (offset.dx + 1)];
  }

  // Row offset as y, column offset as x: (1, 1) is 45 degrees, down and to the right.
  static std::int32_t Compute(std::int32_t dx, std::int32_t dy) {
    const long double angle =
        std::atan2(static_cast<long double>(dy), static_cast<long double>(dx));
    return static_cast<std::int32_t>(Round(angle * kRadToDeg));
  }

 private:
  std::int32_t headings_[9];
};

}  // namespace

TCellOffset HeadingStep(std::int32_t heading) {
  static const THeadingSteps steps;
  return steps.Step(heading);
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
  static const TOffsetHeadings headings;
  const TCellOffset chosen = sniffDirs[entry];
  SetHeading(headings.Heading(chosen));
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
                           std::int32_t wiggleThreshold, TSniffRule sniffRule,
                           std::int32_t sniffThreshold) {
  // A sum equal to the threshold is too little to follow.
  if (sniffSum <= sniffThreshold) {
    randomWalk(random, angleThreshold);
  } else if (sniffRule == TSniffRule::RouletteWheel) {
    rouletteWheel(random, wiggleThreshold);
  } else if (sniffRule == TSniffRule::HillClimbing) {
    hillClimbing(random, wiggleThreshold);
  }
  // One correction on each side; 360 stays 360.
  if (heading < 0) SetHeading(Saturate(std::int64_t{heading} + 360));
  if (heading > 360) SetHeading(heading - 360);
}

void TAgent::Draw(TCanvas& canvas) const {
  canvas.Pen.Width = 1;
  canvas.Pen.Color = kAgentRimColor;
  canvas.Brush.Color = kAgentBodyColor;
  canvas.Ellipse(posX - radius, posY - radius, posX + radius, posY + radius);
  canvas.Pen.Color = kAgentHeadingColor;
  const TCellOffset line = HeadingStep(heading);
  canvas.MoveTo(posX, posY);
  canvas.LineTo(posX + kHeadingLineLength * line.dx, posY + kHeadingLineLength * line.dy);
}

}  // namespace trelvash
