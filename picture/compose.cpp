/*
 * Lays one canvas over another a row at a time, treating white in the upper one as see-through.
 * Both the in-memory canvas and the PNG output get their rows from the same routine, so they
 * follow the same rule for each pixel.
 */
#include "picture/compose.h"

#include <algorithm>
#include <vector>

namespace trelvash {

void ComposeRow(const TCanvas& below, const TCanvas& above, std::int32_t y, std::uint8_t* rgb) {
  const std::int32_t width = below.Width();
  below.RowRgb(y, rgb);
  // Rows past the end of `above` stay as `below` gave them, and no pointer outside its pixels is
  // formed.
  if (y >= above.Height()) return;
  const std::uint32_t* over = above.Bits() + static_cast<std::size_t>(y) * above.Width();
  const std::int32_t shared = std::min(width, above.Width());
  for (std::int32_t x = 0; x < shared; ++x) {
    const std::uint32_t w = over[x];
    // The top byte counts neither here nor in the casts: 0x00123456 gives 0x12, 0x34, 0x56.
    if ((w & 0xFFFFFFu) == clWhite) continue;
    std::uint8_t* p = rgb + static_cast<std::size_t>(x) * 3;
    p[0] = static_cast<std::uint8_t>(w >> 16);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w);
  }
}

TCanvas ComposeLayers(const TCanvas& below, const TCanvas& above) {
  TCanvas result(below.Width(), below.Height());
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(below.Width()) * 3);
  for (std::int32_t y = 0; y < below.Height(); ++y) {
    ComposeRow(below, above, y, rgb.data());
    for (std::int32_t x = 0; x < below.Width(); ++x) {
      const std::uint8_t* p = rgb.data() + static_cast<std::size_t>(x) * 3;
      result.SetPixel(x, y, Rgb(p[0], p[1], p[2]));
    }
  }
  return result;
}

void WriteComposedPng(std::ostream& out, const TCanvas& below, const TCanvas& above,
                      std::span<const TPngText> text) {
  WritePng(
      out, below.Width(), below.Height(),
      [&](std::int32_t y, std::uint8_t* rgb) { ComposeRow(below, above, y, rgb); }, text);
}

}  // namespace trelvash
