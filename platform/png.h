// Writing pictures as PNG files (8-bit RGB, no interlacing).
//
// The encoder streams: it asks for one row at a time and deflates it at once, so a picture
// never needs a second full-size copy in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "platform/canvas.h"

namespace trelvash {

/// Fills `rgb` with row `y` of the picture: width * 3 bytes, red, green, blue per pixel.
using TPngRowSource = std::function<void(std::int32_t y, std::uint8_t* rgb)>;

/// Writes a width x height RGB PNG to `out`, rows 0..height-1 taken from `rows` in order.
/// Throws std::invalid_argument when width or height is below 1, std::runtime_error when
/// the compressor fails. A failing stream shows in its state (the caller checks it); the
/// writer stops at the first failed write.
void WritePng(std::ostream& out, std::int32_t width, std::int32_t height,
              const TPngRowSource& rows);

/// Writes a packed RGB buffer (width * height * 3 bytes, row by row).
void WritePng(std::ostream& out, std::int32_t width, std::int32_t height, const std::uint8_t* rgb);

/// Writes a canvas as it is.
void WritePng(std::ostream& out, const TCanvas& canvas);

}  // namespace trelvash
