// The cones that sniffing reads through: for an angle threshold and a grid width, the
// neighbours of every heading's cone in walk order and their distances in the plane of
// marks. The world's own business: nothing outside model/ includes this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "model/agenten.h"
#include "model/world.h"
#include "platform/convert.h"

namespace trelvash {

namespace cones {

// The edge angle h -/+ t brought to its sector, for the sums of a heading and a threshold
// that sniffing meets; other sums are worked out on the spot.
class TConeEdges {
 public:
  static constexpr std::int64_t kLow = -1024;
  static constexpr std::int64_t kHigh = 1024;

  TConeEdges() {
    for (std::int64_t k = kLow; k < kHigh; ++k) sectors_[k - kLow] = Compute(k);
  }

  std::int32_t Sector(std::int64_t k) const {
    return k >= kLow && k < kHigh ? sectors_[k - kLow] : Compute(k);
  }

  // Both edges are a whole number minus 22.5, so the even rounding settles every border.
  static std::int32_t Compute(std::int64_t k) {
    double edge = static_cast<double>(k) - 22.5;
    TWorld::NormAngle(edge);
    return TWorld::SectorOf(Round(edge));
  }

 private:
  std::int8_t sectors_[kHigh - kLow];
};

inline const TConeEdges& ConeEdges() {
  static const TConeEdges edges;
  return edges;
}

// The cone from the sector s1 to the sector s2, both 1..8: the sectors' offsets in walk
// order, rising from s1 and wrapping from 8 to 1, up to and including s2.
inline TConeArray<TCellOffset> ConeFromTo(std::int32_t s1, std::int32_t s2) {
  TConeArray<TCellOffset> cone;
  std::int32_t sector = s1;
  for (;;) {
    cone.push_back(TWorld::SectorOffset(sector));
    if (sector == s2) break;
    sector = sector == 8 ? 1 : sector + 1;
  }
  return cone;
}

}  // namespace cones

// The cones of one angle threshold on a grid of one width, worked out again only when either
// changes: for every heading 0..360 the cone that Sniff walks, and for each of its neighbours
// the distance from the agent's cell in the plane of marks. A step so finds an agent's cone
// with one look-up and reads an inner cell's neighbours without wrapping.
class TConeTable {
 public:
  struct TShape {
    TConeArray<TCellOffset> dirs;  ///< the neighbours in walk order
    /// dy * cols + dx of each neighbour, and 0 (the agent's own cell) past the last.
    std::ptrdiff_t distance[TConeArray<TCellOffset>::kCapacity] = {};
    /// All bits for each neighbour, none past the last.
    std::int32_t keep[TConeArray<TCellOffset>::kCapacity] = {};
  };

  /// The size of the largest cone of the threshold: an inner cell's cone is read as this many
  /// entries, those past its last one kept as 0, so that the read takes as many turns for
  /// every agent of a step.
  std::size_t Width() const { return width_; }

  /// Makes the table fit the threshold and the width.
  void Prepare(std::int32_t angleThreshold, std::int32_t cols) {
    if (prepared_ && angleThreshold == angleThreshold_ && cols == cols_) return;
    for (std::int32_t s1 = 1; s1 <= 8; ++s1) {
      for (std::int32_t s2 = 1; s2 <= 8; ++s2) {
        TShape& shape = shapes_[ShapeIndex(s1, s2)];
        shape.dirs = cones::ConeFromTo(s1, s2);
        for (std::size_t i = 0; i < TConeArray<TCellOffset>::kCapacity; ++i) {
          const bool in = i < shape.dirs.size();
          shape.distance[i] =
              in ? static_cast<std::ptrdiff_t>(shape.dirs[i].dy) * cols + shape.dirs[i].dx : 0;
          shape.keep[i] = in ? ~std::int32_t{0} : 0;
        }
      }
    }
    width_ = 1;
    for (std::int32_t heading = 0; heading <= kMaxHeading; ++heading) {
      shapeOf_[heading] = static_cast<std::uint8_t>(Index(heading, angleThreshold));
      width_ = std::max(width_, shapes_[shapeOf_[heading]].dirs.size());
    }
    angleThreshold_ = angleThreshold;
    cols_ = cols;
    prepared_ = true;
  }

  /// The cone of an agent facing `heading`; a heading outside 0..360 is worked out on the spot.
  const TShape& Cone(std::int32_t heading) const {
    if (static_cast<std::uint32_t>(heading) <= kMaxHeading) return shapes_[shapeOf_[heading]];
    return shapes_[Index(heading, angleThreshold_)];
  }

 private:
  static constexpr std::int32_t kMaxHeading = 360;

  static std::size_t ShapeIndex(std::int32_t s1, std::int32_t s2) {
    return static_cast<std::size_t>((s1 - 1) * 8 + (s2 - 1));
  }
  // The cone spans from the sector of the edge h - t to that of the edge h + t.
  static std::size_t Index(std::int32_t heading, std::int32_t angleThreshold) {
    const cones::TConeEdges& edges = cones::ConeEdges();
    return ShapeIndex(edges.Sector(std::int64_t{heading} - angleThreshold),
                      edges.Sector(std::int64_t{heading} + angleThreshold));
  }

  bool prepared_ = false;
  std::int32_t angleThreshold_ = 0;
  std::int32_t cols_ = 0;
  std::uint8_t shapeOf_[kMaxHeading + 1] = {};
  TShape shapes_[64];
  std::size_t width_ = 1;
};

}  // namespace trelvash
