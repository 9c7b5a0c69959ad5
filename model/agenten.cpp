#include "model/agenten.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "heading_rules.h"
#include "platform/canvas.h"
#include "platform/convert.h"

namespace trelvash {

namespace rules {

TCellOffset THeadingTables::ComputeStep(std::int32_t heading) {
  // The angle is narrowed to double on purpose: which side of +-0.5 the cosine of a
  // multiple of 30 degrees falls on depends on it.
  const double a = static_cast<double>(static_cast<long double>(heading) * kDegToRad);
  const long double wide = a;
  return TCellOffset{static_cast<std::int32_t>(Round(std::cos(wide))),
                     static_cast<std::int32_t>(Round(std::sin(wide)))};
}

std::int32_t THeadingTables::ComputeHeading(TCellOffset offset) {
  const long double angle =
      std::atan2(static_cast<long double>(offset.dy), static_cast<long double>(offset.dx));
  return static_cast<std::int32_t>(Round(angle * kRadToDeg));
}

THeadingTables::THeadingTables() {
  for (std::int32_t h = kLow; h < kHigh; ++h) {
    const TCellOffset step = ComputeStep(h);
    steps_[h - kLow][0] = static_cast<std::int8_t>(step.dx);
    steps_[h - kLow][1] = static_cast<std::int8_t>(step.dy);
  }
  for (std::int32_t dy = -1; dy <= 1; ++dy) {
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      headings_[(dy + 1) * 3 + (dx + 1)] = ComputeHeading(TCellOffset{dx, dy});
    }
  }
}

const THeadingTables& THeadingTables::Get() {
  static const THeadingTables tables;
  return tables;
}

}  // namespace rules

TCellOffset HeadingStep(std::int32_t heading) {
  return rules::THeadingTables::Get().Step(heading);
}

double TCone::Share(std::size_t i) const {
  // The mark's share of the cone sum in per cent, in extended precision, kept as a double;
  // a mark of 0 has the share 0 without a division.
  return sniffSum > 0 && marks[i] != 0
             ? static_cast<double>(static_cast<long double>(marks[i]) /
                                   static_cast<long double>(sniffSum) * 100)
             : 0.0;
}

TConeArray<double> TCone::sniffShares() const {
  TConeArray<double> shares;
  for (std::size_t i = 0; i < marks.size(); ++i) shares.push_back(Share(i));
  return shares;
}

namespace {

rules::TTurning Turning(std::int32_t angleThreshold, std::int32_t wiggleThreshold,
                        std::int32_t sniffThreshold) {
  rules::TTurning turning;
  turning.angleThreshold = angleThreshold;
  turning.wiggleThreshold = wiggleThreshold;
  turning.sniffThreshold = sniffThreshold;
  return turning;
}

}  // namespace

void TAgent::rouletteWheel(TRandom& random, const TCone& cone, std::int32_t wiggleThreshold) {
  rules::RouletteWheel(*this, random, cone, Turning(0, wiggleThreshold, 0));
}

void TAgent::hillClimbing(TRandom& random, const TCone& cone, std::int32_t wiggleThreshold) {
  rules::HillClimbing(*this, random, cone, Turning(0, wiggleThreshold, 0));
}

void TAgent::randomWalk(TRandom& random, std::int32_t angleThreshold) {
  rules::RandomWalk(*this, random, Turning(angleThreshold, 0, 0));
}

void TAgent::ChangeHeading(TRandom& random, const TCone& cone, std::int32_t angleThreshold,
                           std::int32_t wiggleThreshold, TSniffRule sniffRule,
                           std::int32_t sniffThreshold) {
  const rules::TTurning turning = Turning(angleThreshold, wiggleThreshold, sniffThreshold);
  switch (sniffRule) {
    case TSniffRule::RouletteWheel:
      rules::ChangeHeading<TSniffRule::RouletteWheel>(*this, random, cone, turning);
      break;
    case TSniffRule::HillClimbing:
      rules::ChangeHeading<TSniffRule::HillClimbing>(*this, random, cone, turning);
      break;
    default:  // neither rule, or a value outside the enumeration
      rules::ChangeHeading<TSniffRule::None>(*this, random, cone, turning);
      break;
  }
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
