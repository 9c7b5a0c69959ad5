#include "model/cell_P.h"

#include "platform/canvas.h"

namespace trelvash {

void TCell::Draw(TCanvas& canvas, std::int32_t threshold, std::int32_t& drawnMark) const {
  if (mark == drawnMark) return;
  const TColor color = MarkColor(mark, threshold);
  canvas.Pen.Color = color;
  canvas.Brush.Color = color;
  if (size_ == 0) {
    // At cell size 1 the square would have side 0 and never show: paint the cell's pixel
    // (a one-pixel rectangle in pen and brush colour alike is just that pixel).
    canvas.SetPixel(positionX_, positionY_, color);
  } else {
    canvas.Rectangle(positionX_ - size_, positionY_ - size_, positionX_ + size_,
                     positionY_ + size_);
  }
  drawnMark = mark;
}

}  // namespace trelvash
