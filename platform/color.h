// Colours as the pixel canvas and the pictures of the field use them.
#pragma once

#include <cstdint>

namespace trelvash {

/// A colour as 0xRRGGBB.
using TColor = std::uint32_t;

constexpr TColor Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (TColor{r} << 16) | (TColor{g} << 8) | TColor{b};
}

constexpr TColor clBlack = Rgb(0, 0, 0);
constexpr TColor clWhite = Rgb(255, 255, 255);
constexpr TColor clRed = Rgb(255, 0, 0);
constexpr TColor clGreen = Rgb(0, 128, 0);
constexpr TColor clGray = Rgb(128, 128, 128);

}  // namespace trelvash
