// Writing pictures as PNG files (8-bit RGB, no interlacing) with libpng.
//
// The writer streams: it asks for one row at a time and hands it to libpng at once, so a
// picture never needs a second full-size copy in memory. libpng's output goes straight to
// the given stream.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "platform/canvas.h"

namespace trelvash {

/// Fills `rgb` with row `y` of the picture: width * 3 bytes, red, green, blue per pixel.
using TPngRowSource = std::function<void(std::int32_t y, std::uint8_t* rgb)>;

/// Writes a width x height RGB PNG to `out`, rows 0..height-1 taken from `rows` in order.
/// Throws std::invalid_argument, having written nothing, when width or height is below 1;
/// std::runtime_error when libpng fails (for example on a row too wide for it). A failing
/// stream shows in its state (the caller checks it); the writer stops at the first failed
/// write. A stream set to throw on failure throws its own exception. Whatever `rows` throws
/// passes through, the output then incomplete.
void WritePng(std::ostream& out, std::int32_t width, std::int32_t height,
              const TPngRowSource& rows);

/// Writes a packed RGB buffer (width * height * 3 bytes, row by row).
void WritePng(std::ostream& out, std::int32_t width, std::int32_t height, const std::uint8_t* rgb);

/// Writes a canvas as it is.
void WritePng(std::ostream& out, const TCanvas& canvas);

}  // namespace trelvash
