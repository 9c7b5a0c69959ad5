// The agent: a walker on the toroidal grid, its sensing cone and its three heading rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/color.h"
#include "platform/extended.h"
#include "platform/random.h"

namespace trelvash {

class TCanvas;

/// How an agent that smells more than the sniff threshold turns towards the marks.
enum class TSniffRule : std::int32_t {
  None = 0,           ///< neither rule: heading and step stay as they are
  RouletteWheel = 1,  ///< a cone entry drawn with probability proportional to its share
  HillClimbing = 2,   ///< the cone entry with the largest share
};

/// The radius of an agent's disc once it is placed, in pixels.
inline constexpr std::int32_t kAgentRadius = 2;
/// The length of the heading line drawn from an agent's centre, in heading steps (pixels).
inline constexpr std::int32_t kHeadingLineLength = 4;
/// The colours an agent is drawn in: the rim of its disc, the disc, and its heading line.
inline constexpr TColor kAgentRimColor = clGray;
inline constexpr TColor kAgentBodyColor = clRed;
inline constexpr TColor kAgentHeadingColor = clGreen;

/// Degrees to radians and back, both formed with pi written as 3.141592654 and held in
/// extended precision. The factor is a hair larger than the exact one, which decides on which
/// side of +-0.5 the cosine and sine of multiples of 30 degrees fall. Written as their bits
/// (0.0174532925222222222233 and 57.2957795056010466446), so that no compiler's reading of
/// a long double literal decides them; a test forms them again from the decimal texts.
inline constexpr TExtended kDegToRad = TExtended::FromBits(0x8EFA3512E5188750u, 0x3FF9);
inline constexpr TExtended kRadToDeg = TExtended::FromBits(0xE52EE0D29D88BFCDu, 0x4004);

/// The offset from a cell to one of its eight neighbours: dx, dy each -1, 0 or 1, never both 0.
struct TCellOffset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const TCellOffset&) const = default;
};

/// The one-cell step in the direction of a heading: (Round(cos a), Round(sin a)) with
/// a = heading * kDegToRad narrowed to double. Used by the random walk and by the heading
/// line of the agent's picture.
TCellOffset HeadingStep(std::int32_t heading);

/// A list of at most eight entries kept in place, so that sniffing never allocates.
template <class T>
class TConeArray {
 public:
  static constexpr std::size_t kCapacity = 8;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  /// Appends; a ninth entry is dropped (a cone never has more than eight neighbours).
  void push_back(const T& value) {
    if (size_ < kCapacity) items_[size_++] = value;
  }
  /// Makes room for `count` entries (at most eight), keeping what the kept places hold.
  void resize(std::size_t count) { size_ = count < kCapacity ? count : kCapacity; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

 private:
  std::array<T, kCapacity> items_{};
  std::size_t size_ = 0;
};

/// What one sniff smelt: the neighbours in the cone ahead of an agent, in walk order, the
/// mark read on each, and their sum. Made afresh for every agent in every step and handed to
/// the heading rules; the agent keeps none of it.
struct TCone {
  TConeArray<TCellOffset> sniffDirs;  ///< the neighbours in the cone, in walk order
  TConeArray<std::int32_t> marks;     ///< the mark of each neighbour, in the same order
  /// Sum of the marks; 64 bits, so that eight marks at the 32-bit maximum add up exactly.
  std::int64_t sniffSum = 0;

  /// Entry i of sniffShares: its mark as a percentage of sniffSum, worked out in extended
  /// precision and kept as a double; 0 for a mark of 0 and when the sum is not above 0.
  double Share(std::size_t i) const;
  /// The shares of all entries.
  TConeArray<double> sniffShares() const;
};

class TAgent {
 public:
  std::int32_t cellX = 0;    ///< column of the agent's cell
  std::int32_t cellY = 0;    ///< row of the agent's cell, row 0 at the top
  std::int32_t posX = 0;     ///< pixel x of the centre: cellX * cellSize + halfCell
  std::int32_t posY = 0;     ///< pixel y of the centre
  std::int32_t radius = 0;   ///< drawing radius in pixels; kAgentRadius once placed
  std::int32_t heading = 0;  ///< whole degrees clockwise on screen from +x; 0..360 after a turn
  std::int32_t stepX = 0;    ///< column offset of the latest move: -1, 0 or 1
  std::int32_t stepY = 0;    ///< row offset of the latest move

  void SetHeading(std::int32_t value) { heading = value; }
  void SetStepX(std::int32_t value) { stepX = value; }
  void SetStepY(std::int32_t value) { stepY = value; }
  void SetPosX(std::int32_t value) { posX = value; }
  void SetPosY(std::int32_t value) { posY = value; }
  void SetRadius(std::int32_t value) { radius = value; }

  /// Turns the agent after a sniff that smelt `cone`: a random walk when its sum is at or
  /// below sniffThreshold, otherwise the rule sniffRule (TSniffRule::None, or any value
  /// outside the enumeration, leaves heading and step alone); then brings the heading into
  /// 0..360.
  void ChangeHeading(TRandom& random, const TCone& cone, std::int32_t angleThreshold,
                     std::int32_t wiggleThreshold, TSniffRule sniffRule,
                     std::int32_t sniffThreshold);

  /// Picks a cone entry with probability proportional to its share, turns towards it with a
  /// random wiggle and steps onto it. Draws Random(100), Random(wiggle + 1), Random(2).
  void rouletteWheel(TRandom& random, const TCone& cone, std::int32_t wiggleThreshold);
  /// Picks the cone entry with the largest share (the first of equals), then as above.
  /// Draws Random(wiggle + 1), Random(2).
  void hillClimbing(TRandom& random, const TCone& cone, std::int32_t wiggleThreshold);
  /// Turns by a random angle within the threshold and steps in the new direction.
  /// Draws Random(angle + 1), Random(2).
  void randomWalk(TRandom& random, std::int32_t angleThreshold);

  /// A grey-rimmed red disc with a green heading line of kHeadingLineLength steps.
  void Draw(TCanvas& canvas) const;

  /// Every field alike.
  bool operator==(const TAgent&) const = default;
};

}  // namespace trelvash
