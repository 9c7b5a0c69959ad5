// One grid cell: its chemical mark and where it sits on the drawing panel.
//
// The marks of the whole field live in one contiguous plane of the world (see TCellGrid in
// world.h), so that the passes over the field stream through memory; a TCell is a read-only
// view of one cell's mark plus its fixed place on the panel. Views are cheap to make and are
// made on the fly by cells[x][y]. Marks are written through the plane itself.
//
// What a cell was last painted with belongs to whoever paints it (a picture of the field),
// not to the world: the simulation runs the same whether anything watches it or not.
#pragma once

#include <cstdint>

#include "platform/color.h"

namespace trelvash {

class TCanvas;

class TCell {
 public:
  /// `mark` is the cell's entry in the world's plane of marks.
  TCell(const std::int32_t& mark, std::int32_t positionX, std::int32_t positionY, std::int32_t size)
      : mark(mark), positionX_(positionX), positionY_(positionY), size_(size) {}

  const std::int32_t& mark;  ///< chemical mark, never below 0; 1 after setup

  std::int32_t PositionX() const { return positionX_; }  ///< pixel x of the centre
  std::int32_t PositionY() const { return positionY_; }  ///< pixel y of the centre
  std::int32_t Size() const { return size_; }            ///< half the edge of the square

  /// Paints the cell's square when its mark differs from `drawnMark` (the mark it was last
  /// painted with, kept by the caller), and then remembers the mark there. A mark at or
  /// below `threshold` is painted as 0.
  void Draw(TCanvas& canvas, std::int32_t threshold, std::int32_t& drawnMark) const;

  /// The colour of a mark under a visibility threshold: (3v, 8v, 3v) capped at 255, with
  /// v = mark above the threshold and 0 otherwise.
  static TColor MarkColor(std::int32_t mark, std::int32_t threshold) {
    return ShadeColor(MarkShade(mark, threshold));
  }
  /// The same colour in two parts: the shade, v held to 0..kWhiteShade (from which on every
  /// channel is capped), and the colour of a shade.
  static constexpr std::int32_t kWhiteShade = 85;
  static std::uint8_t MarkShade(std::int32_t mark, std::int32_t threshold) {
    const std::int32_t v = mark > threshold ? mark : 0;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > kWhiteShade ? kWhiteShade : v);
  }
  static TColor ShadeColor(std::uint8_t shade) {
    const auto channel = [shade](std::int32_t factor) {
      const std::int32_t c = factor * shade;
      return static_cast<std::uint8_t>(c > 255 ? 255 : c);
    };
    return Rgb(channel(3), channel(8), channel(3));
  }

 private:
  std::int32_t positionX_;
  std::int32_t positionY_;
  std::int32_t size_;
};

}  // namespace trelvash
