#include "canvas.h"

#include <algorithm>
#include <cstdlib>

namespace trelvash {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

std::int32_t PenWidth(const TCanvas::TPen& pen) { return pen.Width < 1 ? 1 : pen.Width; }

}  // namespace

TCanvas::TCanvas(std::int32_t width, std::int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
              kOpaque | clWhite) {}

TColor TCanvas::Pixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clWhite;
  return pixels_[static_cast<std::size_t>(y) * width_ + x] & 0xFFFFFFu;
}

void TCanvas::SetPixel(std::int32_t x, std::int32_t y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * width_ + x] = kOpaque | color;
  Touch(x, y, x + 1, y + 1);
}

void TCanvas::Fill(TColor color) {
  std::fill(pixels_.begin(), pixels_.end(), kOpaque | color);
  Touch(0, 0, width_, height_);
}

TRect TCanvas::TakeDirty() {
  const TRect taken = dirty_;
  dirty_ = TRect{};
  return taken;
}

void TCanvas::Touch(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  if (right <= left || bottom <= top) return;
  if (dirty_.Empty()) {
    dirty_ = TRect{left, top, right, bottom};
    return;
  }
  dirty_.left = std::min(dirty_.left, left);
  dirty_.top = std::min(dirty_.top, top);
  dirty_.right = std::max(dirty_.right, right);
  dirty_.bottom = std::max(dirty_.bottom, bottom);
}

void TCanvas::FillSpan(std::int32_t y, std::int32_t x1, std::int32_t x2, TColor color) {
  if (y < 0 || y >= height_) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width_);
  if (x2 <= x1) return;
  std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
  std::fill(row + x1, row + x2, kOpaque | color);
  Touch(x1, y, x2, y + 1);
}

void TCanvas::Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (x2 <= x1 || y2 <= y1) return;
  // 64-bit edges: a caller may pass coordinates near the 32-bit limits.
  const std::int64_t w = PenWidth(Pen);
  for (std::int64_t y = std::max<std::int64_t>(y1, 0); y < std::min<std::int64_t>(y2, height_);
       ++y) {
    const bool rimRow = y < y1 + w || y >= y2 - w;
    if (rimRow) {
      FillSpan(static_cast<std::int32_t>(y), x1, x2, Pen.Color);
      continue;
    }
    const std::int64_t innerLeft = std::min<std::int64_t>(std::int64_t{x1} + w, x2);
    const std::int64_t innerRight = std::max<std::int64_t>(std::int64_t{x2} - w, innerLeft);
    const auto row = static_cast<std::int32_t>(y);
    FillSpan(row, x1, static_cast<std::int32_t>(innerLeft), Pen.Color);
    FillSpan(row, static_cast<std::int32_t>(innerLeft), static_cast<std::int32_t>(innerRight),
             Brush.Color);
    FillSpan(row, static_cast<std::int32_t>(innerRight), x2, Pen.Color);
  }
}

void TCanvas::Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (x2 <= x1 || y2 <= y1) return;
  // Work in doubled coordinates so that pixel centres (x + 0.5) stay whole numbers.
  const long double cx = (static_cast<long double>(x1) + x2) / 2;
  const long double cy = (static_cast<long double>(y1) + y2) / 2;
  const long double rx = (static_cast<long double>(x2) - x1) / 2;
  const long double ry = (static_cast<long double>(y2) - y1) / 2;
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    if (x < x1 || x >= x2 || y < y1 || y >= y2) return false;
    const long double dx = (x + 0.5L - cx) / rx;
    const long double dy = (y + 0.5L - cy) / ry;
    return dx * dx + dy * dy <= 1.0L;
  };
  const std::int32_t w = PenWidth(Pen);
  const std::int64_t yFrom = std::max<std::int64_t>(y1, 0);
  const std::int64_t yTo = std::min<std::int64_t>(y2, height_);
  const std::int64_t xFrom = std::max<std::int64_t>(x1, 0);
  const std::int64_t xTo = std::min<std::int64_t>(x2, width_);
  for (std::int64_t y = yFrom; y < yTo; ++y) {
    for (std::int64_t x = xFrom; x < xTo; ++x) {
      if (!inside(x, y)) continue;
      // A pixel is on the rim when one of the pixels within the pen's width straight
      // above, below, left or right of it lies outside the ellipse.
      bool rim = false;
      for (std::int64_t k = 1; k <= w && !rim; ++k) {
        rim = !inside(x - k, y) || !inside(x + k, y) || !inside(x, y - k) || !inside(x, y + k);
      }
      SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
               rim ? Pen.Color : Brush.Color);
    }
  }
}

void TCanvas::MoveTo(std::int32_t x, std::int32_t y) {
  penX_ = x;
  penY_ = y;
}

void TCanvas::Plot(std::int32_t x, std::int32_t y, TColor color, std::int32_t width) {
  if (width <= 1) {
    SetPixel(x, y, color);
    return;
  }
  const std::int32_t before = (width - 1) / 2;
  for (std::int64_t yy = std::int64_t{y} - before; yy < std::int64_t{y} - before + width; ++yy) {
    if (yy < 0 || yy >= height_) continue;
    const std::int64_t left = std::int64_t{x} - before;
    FillSpan(static_cast<std::int32_t>(yy),
             static_cast<std::int32_t>(std::clamp<std::int64_t>(left, -1, width_)),
             static_cast<std::int32_t>(std::clamp<std::int64_t>(left + width, -1, width_)), color);
  }
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
  // Bresenham from the current point, stopping one pixel short of the end point.
  std::int64_t cx = penX_;
  std::int64_t cy = penY_;
  const std::int64_t dx = std::llabs(std::int64_t{x} - cx);
  const std::int64_t dy = -std::llabs(std::int64_t{y} - cy);
  const std::int64_t sx = cx < x ? 1 : -1;
  const std::int64_t sy = cy < y ? 1 : -1;
  std::int64_t err = dx + dy;
  const std::int32_t width = PenWidth(Pen);
  while (cx != x || cy != y) {
    Plot(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), Pen.Color, width);
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
  penX_ = x;
  penY_ = y;
}

}  // namespace trelvash
