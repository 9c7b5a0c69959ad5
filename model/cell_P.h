// One grid cell: its chemical mark, the mark it was last painted with, and where it sits.
//
// The marks of the whole field live in two contiguous planes of the world (see TCellGrid in
// world.h), so that the passes over the field stream through memory; a TCell is a handle on
// one cell's pair of marks plus its fixed place on the drawing panel. Handles are cheap to
// make and are made on the fly by cells[x][y].
#pragma once

#include <cstdint>

#include "platform/canvas.h"

namespace trelvash {

class TCell {
 public:
  /// `mark` and `drawnMark` are the cell's entries in the world's planes.
  TCell(std::int32_t& mark, std::int32_t& drawnMark, std::int32_t positionX,
        std::int32_t positionY, std::int32_t size)
      : mark(mark), drawnMark(drawnMark), positionX_(positionX), positionY_(positionY),
        size_(size) {}

  std::int32_t& mark;       ///< chemical mark, never below 0; 1 after setup
  std::int32_t& drawnMark;  ///< the mark the cell was last painted with

  std::int32_t PositionX() const { return positionX_; }  ///< pixel x of the centre
  std::int32_t PositionY() const { return positionY_; }  ///< pixel y of the centre
  std::int32_t Size() const { return size_; }            ///< half the edge of the square

  /// Paints the cell's square when its mark differs from drawnMark, and then remembers
  /// the mark. A mark at or below `threshold` is painted as 0.
  void Draw(TCanvas& canvas, std::int32_t threshold);

  /// The colour of a mark under a visibility threshold: (3v, 8v, 3v) capped at 255, with
  /// v = mark above the threshold and 0 otherwise.
  static TColor MarkColor(std::int32_t mark, std::int32_t threshold);

 private:
  std::int32_t positionX_;
  std::int32_t positionY_;
  std::int32_t size_;
};

}  // namespace trelvash
