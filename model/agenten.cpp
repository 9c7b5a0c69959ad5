#include "model/agenten.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/canvas.h"
#include "platform/convert.h"

namespace trelvash {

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

TCellOffset ComputeHeadingStep(std::int32_t heading) {
  // The angle is narrowed to double on purpose: which side of +-0.5 the cosine of a
  // multiple of 30 degrees falls on depends on it.
  const double a = static_cast<double>(TExtended(heading) * kDegToRad);
  return StepOfAngle(a);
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
// (dy + 1) * 3 + (dx + 1); row offset as y, column offset as x: (1, 1) is 45 degrees, down
// and to the right. atan2 of these is a multiple of pi / 4 rounded to extended precision, so
// the products with kRadToDeg round to the whole multiples of 45 (atan2(0, 0) is 0).
class TOffsetHeadings {
 public:
  std::int32_t Heading(TCellOffset offset) const {
    // An offset beyond -1..1 is no neighbour; it is taken by the signs of its parts.
    const auto sign = [](std::int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    return kHeadings[(sign(offset.dy) + 1) * 3 + (sign(offset.dx) + 1)];
  }

 private:
  static constexpr std::int32_t kHeadings[9] = {-135, -90, -45, 180, 0, 0, 135, 90, 45};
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
  TExtended running = 0;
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
