// A pixel canvas: an RGB image with a pen, a brush and the four drawing calls the field needs.
//
// Pixel rules, which the picture of the field relies on:
//  - Rectangle(X1, Y1, X2, Y2) outlines with the pen and fills with the brush exactly the
//    pixels X1 <= x < X2, Y1 <= y < Y2 (a one-pixel pen draws the outermost ring of them);
//  - Ellipse does the same for the ellipse inscribed in that box: a pixel belongs to it when
//    its centre lies inside the ellipse, and to its rim when a pixel next to it does not;
//  - LineTo draws from the current point up to but not including the end point, and makes
//    the end point current.
// Whatever falls outside the image is clipped, never written.
//
// Pixels are stored row by row as 0xFFRRGGBB words, the layout of a 32-bit RGB image, so a
// window can show the canvas without converting it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/color.h"

namespace trelvash {

/// A pixel rectangle, left <= x < right, top <= y < bottom; empty when right <= left.
struct TRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const TRect&) const = default;
};

class TCanvas {
 public:
  struct TPen {
    TColor Color = clBlack;
    std::int32_t Width = 1;  ///< in pixels; 0 or less draws as 1
  };
  struct TBrush {
    TColor Color = clWhite;
  };

  /// A white image; a negative size counts as 0.
  TCanvas(std::int32_t width, std::int32_t height);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  TPen Pen;
  TBrush Brush;

  void Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  void MoveTo(std::int32_t x, std::int32_t y);
  void LineTo(std::int32_t x, std::int32_t y);

  /// The colour at (x, y) as 0xRRGGBB; white outside the image.
  TColor Pixel(std::int32_t x, std::int32_t y) const;
  /// Sets one pixel; ignored outside the image.
  void SetPixel(std::int32_t x, std::int32_t y, TColor color);
  /// Fills the whole image with one colour.
  void Fill(TColor color);

  /// Row-major 0xFFRRGGBB words, Width() per row.
  const std::uint32_t* Bits() const { return pixels_.data(); }
  /// The same words to write directly, for a painter that fills many small boxes; it tells
  /// the canvas each box it wrote with Touched, so that Dirty() holds them.
  std::uint32_t* WritableBits() { return pixels_.data(); }
  void Touched(const TRect& box) { Touch(box.left, box.top, box.right, box.bottom); }
  /// Replaces every pixel with Width() * Height() row-major words from `words` and makes the
  /// whole image dirty: a snapshot of Bits() put back.
  void SetBits(const std::uint32_t* words);
  /// The current point of MoveTo and LineTo.
  std::int32_t PenX() const { return penX_; }
  std::int32_t PenY() const { return penY_; }
  /// Row y (0 <= y < Height()) as Width() * 3 bytes: red, green, blue per pixel.
  void RowRgb(std::int32_t y, std::uint8_t* rgb) const;

  /// The smallest rectangle holding every pixel written since the last TakeDirty.
  TRect Dirty() const { return dirty_; }
  /// Returns Dirty() and starts a new, empty one.
  TRect TakeDirty();

 private:
  void Touch(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void FillSpan(std::int32_t y, std::int32_t x1, std::int32_t x2, TColor color);
  void Plot(std::int32_t x, std::int32_t y, TColor color, std::int32_t width);

  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint32_t> pixels_;
  std::int32_t penX_ = 0;
  std::int32_t penY_ = 0;
  TRect dirty_;
};

}  // namespace trelvash
