#include "model/agenten.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "heading_rules.h"
#include "platform/canvas.h"
#include "platform/convert.h"

namespace trelvash {

namespace rules {

namespace {

// pi / 6 to 192 bits: floor(pi / 6 * 2^192), in 32-bit words, the least significant first.
constexpr std::uint32_t kPiSixth[6] = {0xB19A884Du, 0x70AC3405u, 0xAB3D688Bu,
                                       0x2DD99707u, 0x6B9B2C23u, 0x860A91C1u};
constexpr int kWords = 8;  // 256 bits: room for a * 2^192 and m * pi / 6

using TFixed = std::array<std::uint32_t, kWords>;

// m * kPiSixth, m below 2^32.
TFixed PiSixths(std::uint64_t m) {
  TFixed out{};
  std::uint64_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    const std::uint64_t t = (i < 6 ? std::uint64_t{kPiSixth[i]} * m : 0) + carry;
    out[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return out;
}

int CompareFixed(const TFixed& a, const TFixed& b) {
  for (int i = kWords; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// (Round(cos a), Round(sin a)) for a double a, from which twelfth of the circle a lies in:
// cos a and sin a are +-1/2 exactly at the multiples of pi / 6, and a double is never one
// (but 0). a is compared with m * pi / 6 in 256-bit fixed point; pi / 6 is cut off below
// 2^-192, so for |a| < 2^26 (every heading of 32 bits) the comparison is off by less than
// 2^-160, far less than any double of that size comes to a multiple of pi / 6.
TCellOffset StepOfAngle(double a) {
  if (a == 0) return TCellOffset{1, 0};
  const double magnitude = a < 0 ? -a : a;
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  const std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  // magnitude * 2^192 = mantissa * 2^(exponent - 53 + 192), a whole number for |a| >= 2^-139.
  const int shift = exponent - 53 + 192;
  TFixed scaled{};
  if (shift >= 0 && shift / 32 + 2 < kWords) {
    const int word = shift / 32, bit = shift % 32;
    const std::uint64_t low = mantissa << bit;
    scaled[word] = static_cast<std::uint32_t>(low);
    scaled[word + 1] = static_cast<std::uint32_t>(low >> 32);
    scaled[word + 2] = bit ? static_cast<std::uint32_t>(mantissa >> (64 - bit)) : 0;
  }
  std::uint64_t m = static_cast<std::uint64_t>(magnitude / 0.52359877559829887);
  while (m > 0 && CompareFixed(PiSixths(m), scaled) > 0) --m;
  while (CompareFixed(PiSixths(m + 1), scaled) <= 0) ++m;
  // a lies strictly between m * pi / 6 and (m + 1) * pi / 6.
  static constexpr std::int8_t kCos[12] = {1, 1, 0, 0, -1, -1, -1, -1, 0, 0, 1, 1};
  static constexpr std::int8_t kSin[12] = {0, 1, 1, 1, 1, 0, 0, -1, -1, -1, -1, 0};
  const std::size_t twelfth = static_cast<std::size_t>(m % 12);
  return TCellOffset{kCos[twelfth], a < 0 ? -kSin[twelfth] : kSin[twelfth]};
}

}  // namespace

TCellOffset THeadingTables::ComputeStep(std::int32_t heading) {
  // The angle is narrowed to double on purpose: which side of +-0.5 the cosine of a
  // multiple of 30 degrees falls on depends on it.
  const double a = static_cast<double>(TExtended(heading) * kDegToRad);
  return StepOfAngle(a);
}

// atan2 of the nine offsets -1..1 x -1..1 is a multiple of pi / 4 rounded to extended
// precision, so the products with kRadToDeg round to the whole multiples of 45 (atan2(0, 0)
// is 0). An offset beyond -1..1 is no neighbour; it is taken by the signs of its parts.
std::int32_t THeadingTables::ComputeHeading(TCellOffset offset) {
  static constexpr std::int32_t kHeadings[9] = {-135, -90, -45, 180, 0, 0, 135, 90, 45};
  const auto sign = [](std::int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  return kHeadings[(sign(offset.dy) + 1) * 3 + (sign(offset.dx) + 1)];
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
             ? static_cast<double>(TExtended(marks[i]) / TExtended(sniffSum) * 100)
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
  rules::RouletteWheel(*this, random, cone.sniffDirs, cone, Turning(0, wiggleThreshold, 0));
}

void TAgent::hillClimbing(TRandom& random, const TCone& cone, std::int32_t wiggleThreshold) {
  rules::HillClimbing(*this, random, cone.sniffDirs, cone, Turning(0, wiggleThreshold, 0));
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
      rules::ChangeHeading<TSniffRule::RouletteWheel>(*this, random, cone.sniffDirs, cone, turning);
      break;
    case TSniffRule::HillClimbing:
      rules::ChangeHeading<TSniffRule::HillClimbing>(*this, random, cone.sniffDirs, cone, turning);
      break;
    default:  // neither rule, or a value outside the enumeration
      rules::ChangeHeading<TSniffRule::None>(*this, random, cone.sniffDirs, cone, turning);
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
