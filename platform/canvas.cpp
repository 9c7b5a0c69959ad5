#include "canvas.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "extended.h"

namespace trelvash {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

std::int32_t PenWidth(const TCanvas::TPen& pen) {
  return pen.Width < 1 ? 1 : pen.Width;
}

// Sets n words to `word`: a byte fill when its four bytes are alike (white, the colour of
// every wipe), else sixteen bytes at a time.
void FillWords(std::uint32_t* to, std::size_t n, std::uint32_t word) {
  const auto byte = static_cast<unsigned char>(word);
  if (word == byte * 0x01010101u) {
    std::memset(to, byte, n * sizeof(std::uint32_t));
    return;
  }
  const std::uint32_t four[4] = {word, word, word, word};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(to + i, four, sizeof four);
  for (; i < n; ++i) to[i] = word;
}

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
  FillWords(pixels_.data(), pixels_.size(), kOpaque | color);
  Touch(0, 0, width_, height_);
}

void TCanvas::SetBits(const std::uint32_t* words) {
  std::copy(words, words + pixels_.size(), pixels_.begin());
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
  FillWords(row + x1, static_cast<std::size_t>(x2 - x1), kOpaque | color);
  Touch(x1, y, x2, y + 1);
}

void TCanvas::Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (x2 <= x1 || y2 <= y1) return;
  // The part of the box on the image; the rows and columns of the rim are counted from the
  // unclipped box. 64-bit edges: a caller may pass coordinates near the 32-bit limits.
  const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(x1, 0));
  const auto right = static_cast<std::int32_t>(std::min<std::int64_t>(x2, width_));
  const auto top = static_cast<std::int32_t>(std::max<std::int64_t>(y1, 0));
  const auto bottom = static_cast<std::int32_t>(std::min<std::int64_t>(y2, height_));
  if (right <= left || bottom <= top) return;
  const std::uint32_t pen = kOpaque | Pen.Color;
  const std::uint32_t brush = kOpaque | Brush.Color;
  std::uint32_t* const rows = pixels_.data();
  const auto span = [&](std::int32_t y, std::int64_t from, std::int64_t to, std::uint32_t word) {
    from = std::max<std::int64_t>(from, left);
    to = std::min<std::int64_t>(to, right);
    if (to <= from) return;
    std::uint32_t* row = rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    FillWords(row + from, static_cast<std::size_t>(to - from), word);
  };
  if (pen == brush) {
    // Rim and inside alike (the cells' squares, the wipe of a layer): one fill per row, or
    // one for the whole box when it spans full rows.
    if (left == 0 && right == width_) {
      FillWords(rows + static_cast<std::size_t>(top) * static_cast<std::size_t>(width_),
                static_cast<std::size_t>(bottom - top) * static_cast<std::size_t>(width_), pen);
    } else {
      for (std::int32_t y = top; y < bottom; ++y) span(y, left, right, pen);
    }
  } else {
    const std::int64_t w = PenWidth(Pen);
    const std::int64_t innerLeft = std::min<std::int64_t>(std::int64_t{x1} + w, x2);
    const std::int64_t innerRight = std::max<std::int64_t>(std::int64_t{x2} - w, innerLeft);
    for (std::int32_t y = top; y < bottom; ++y) {
      if (y < y1 + w || y >= y2 - w) {
        span(y, left, right, pen);
        continue;
      }
      span(y, x1, innerLeft, pen);
      span(y, innerLeft, innerRight, brush);
      span(y, innerRight, x2, pen);
    }
  }
  // Every row of the clipped box has been written from its left to its right end.
  Touch(left, top, right, bottom);
}

namespace {

// Which pixels of a box belong to the ellipse inscribed in it, and which of them to its rim.
// A pixel belongs when its centre lies inside the ellipse; it is rim when one of the pixels
// within the pen's width straight above, below, left or right of it does not belong.
//
// The test is made in extended precision on pixel centres relative to the box's centre;
// every difference involved is a multiple of 0.5 well inside the 64-bit significand, so it
// is exact and the answer depends only on the box's width and height and the pen width, not
// on where the box lies. That lets a drawing repeat a small box's pattern from a cache.
class TEllipseShape {
 public:
  TEllipseShape(std::int64_t width, std::int64_t height, std::int64_t penWidth)
      : width_(width),
        height_(height),
        pen_(penWidth),
        rx_(TExtended(width) / 2),
        ry_(TExtended(height) / 2) {}

  /// The pixel at column i, row j of the box (0-based; outside the box does not belong).
  bool Inside(std::int64_t i, std::int64_t j) const {
    if (i < 0 || i >= width_ || j < 0 || j >= height_) return false;
    const TExtended dx = (i + TExtended(0.5) - rx_) / rx_;
    const TExtended dy = (j + TExtended(0.5) - ry_) / ry_;
    return dx * dx + dy * dy <= 1;
  }

  /// 0 outside, 1 inside fill, 2 rim.
  std::uint8_t Kind(std::int64_t i, std::int64_t j) const {
    if (!Inside(i, j)) return 0;
    for (std::int64_t k = 1; k <= pen_; ++k) {
      if (!Inside(i - k, j) || !Inside(i + k, j) || !Inside(i, j - k) || !Inside(i, j + k)) {
        return 2;
      }
    }
    return 1;
  }

 private:
  std::int64_t width_, height_, pen_;
  TExtended rx_, ry_;
};

// The pattern of the latest small box drawn on this thread: the agents are all drawn in the
// same box, so it is worked out once and then only copied.
struct TEllipseCache {
  static constexpr std::int64_t kMaxSide = 64;
  std::int64_t width = -1, height = -1, pen = -1;
  std::array<std::uint8_t, kMaxSide * kMaxSide> kinds;  // row by row, width per row
  // Of each row, the columns from its first pixel that belongs to its last one (from == to
  // where none does); and the box round every pixel that belongs (empty when none does).
  std::array<std::int64_t, kMaxSide> from, to;
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

const TEllipseCache* SmallEllipse(std::int64_t width, std::int64_t height, std::int64_t pen) {
  if (width > TEllipseCache::kMaxSide || height > TEllipseCache::kMaxSide || pen > 64) {
    return nullptr;
  }
  thread_local TEllipseCache cache;
  if (cache.width != width || cache.height != height || cache.pen != pen) {
    const TEllipseShape shape(width, height, pen);
    cache.left = width;
    cache.top = height;
    cache.right = cache.bottom = 0;
    for (std::int64_t j = 0; j < height; ++j) {
      std::int64_t& from = cache.from[static_cast<std::size_t>(j)];
      std::int64_t& to = cache.to[static_cast<std::size_t>(j)];
      from = width;
      to = 0;
      for (std::int64_t i = 0; i < width; ++i) {
        const std::uint8_t kind = shape.Kind(i, j);
        cache.kinds[static_cast<std::size_t>(j * width + i)] = kind;
        if (kind == 0) continue;
        from = std::min(from, i);
        to = i + 1;
      }
      if (to <= from) {
        from = to = 0;
        continue;
      }
      cache.left = std::min(cache.left, from);
      cache.right = std::max(cache.right, to);
      cache.top = std::min(cache.top, j);
      cache.bottom = j + 1;
    }
    cache.width = width;
    cache.height = height;
    cache.pen = pen;
  }
  return &cache;
}

}  // namespace

void TCanvas::Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (x2 <= x1 || y2 <= y1) return;
  const std::int64_t w = std::int64_t{x2} - x1;
  const std::int64_t h = std::int64_t{y2} - y1;
  const std::int64_t pen = PenWidth(Pen);
  const std::int32_t xFrom = std::max(x1, 0);
  const std::int32_t xTo = std::min(x2, width_);
  const std::int32_t yFrom = std::max(y1, 0);
  const std::int32_t yTo = std::min(y2, height_);
  if (xTo <= xFrom || yTo <= yFrom) return;
  const std::uint32_t colours[3] = {0, kOpaque | Brush.Color, kOpaque | Pen.Color};
  const TEllipseCache* cached = SmallEllipse(w, h, pen);
  if (cached && x1 >= 0 && y1 >= 0 && x2 <= width_ && y2 <= height_) {
    // A small box wholly on the image (an agent's disc away from the edges): the pattern's
    // rows from their first pixel to their last, and the box round the pattern is the area
    // written.
    for (std::int64_t j = 0; j < h; ++j) {
      std::uint32_t* row = pixels_.data() +
                           static_cast<std::size_t>(y1 + j) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(x1);
      const std::uint8_t* kinds = cached->kinds.data() + static_cast<std::size_t>(j * w);
      for (std::int64_t i = cached->from[static_cast<std::size_t>(j)];
           i < cached->to[static_cast<std::size_t>(j)]; ++i) {
        if (kinds[i] != 0) row[i] = colours[kinds[i]];
      }
    }
    if (cached->right > cached->left) {
      Touch(static_cast<std::int32_t>(x1 + cached->left),
            static_cast<std::int32_t>(y1 + cached->top),
            static_cast<std::int32_t>(x1 + cached->right),
            static_cast<std::int32_t>(y1 + cached->bottom));
    }
    return;
  }
  // The written pixels' bounding box, for the dirty area.
  std::int32_t left = xTo, right = xFrom, top = yTo, bottom = yFrom;
  const auto paint = [&](const auto& kindOf) {
    for (std::int32_t y = yFrom; y < yTo; ++y) {
      const std::int64_t j = std::int64_t{y} - y1;
      std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
      for (std::int32_t x = xFrom; x < xTo; ++x) {
        const std::uint8_t kind = kindOf(std::int64_t{x} - x1, j);
        if (kind == 0) continue;
        row[x] = colours[kind];
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
    }
  };
  if (cached) {
    paint([&](std::int64_t i, std::int64_t j) {
      return cached->kinds[static_cast<std::size_t>(j * w + i)];
    });
  } else {
    // The shape itself only for a box too large for the cache: making it divides in
    // extended precision, which an agent's disc, drawn from the cache, has no need of.
    const TEllipseShape shape(w, h, pen);
    paint([&](std::int64_t i, std::int64_t j) { return shape.Kind(i, j); });
  }
  Touch(left, top, right, bottom);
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
  const auto walk = [&](auto&& plot) {
    while (cx != x || cy != y) {
      plot(cx, cy);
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
  };
  const std::int32_t width = PenWidth(Pen);
  if (width == 1) {
    // A pixel a point (an agent's heading line): as SetPixel sets them, the box round those
    // on the image touched once at the end.
    const std::uint32_t word = kOpaque | Pen.Color;
    std::int64_t left = width_, top = height_, right = 0, bottom = 0;
    walk([&](std::int64_t px, std::int64_t py) {
      if (px < 0 || py < 0 || px >= width_ || py >= height_) return;
      pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
              static_cast<std::size_t>(px)] = word;
      left = std::min(left, px);
      right = std::max(right, px + 1);
      top = std::min(top, py);
      bottom = std::max(bottom, py + 1);
    });
    if (right > left) {
      Touch(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
            static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom));
    }
  } else {
    walk([&](std::int64_t px, std::int64_t py) {
      Plot(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), Pen.Color, width);
    });
  }
  penX_ = x;
  penY_ = y;
}

void TCanvas::RowRgb(std::int32_t y, std::uint8_t* rgb) const {
  const std::uint32_t* words = Bits() + static_cast<std::size_t>(y) * width_;
  for (std::int32_t x = 0; x < width_; ++x) {
    const std::uint32_t w = words[x];
    rgb[0] = static_cast<std::uint8_t>(w >> 16);
    rgb[1] = static_cast<std::uint8_t>(w >> 8);
    rgb[2] = static_cast<std::uint8_t>(w);
    rgb += 3;
  }
}

}  // namespace trelvash
