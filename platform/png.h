// Writing pictures as PNG files (8-bit RGB, no interlacing) with libpng, optionally with
// text chunks (tEXt) ahead of the image data.
//
// The writer streams: it asks for one row at a time and hands it to libpng at once, so a
// picture never needs a second full-size copy in memory. libpng's output goes straight to
// the given stream.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "platform/canvas.h"

namespace trelvash {

/// Fills `rgb` with row `y` of the picture: width * 3 bytes, red, green, blue per pixel.
using TPngRowSource = std::function<void(std::int32_t y, std::uint8_t* rgb)>;

/// One text chunk (tEXt). The key is 1 to 79 bytes of printable Latin-1 (32..126,
/// 161..255) without leading, trailing or double spaces; the value is any bytes but NUL
/// and is written exactly as given.
struct TPngText {
  std::string key;
  std::string value;
};

/// Writes a width x height RGB PNG to `out`, rows 0..height-1 taken from `rows` in order,
/// and `text` as tEXt chunks before the image data, in the given order.
/// Throws std::invalid_argument, having written nothing, when width or height is below 1 or
/// a text entry breaks the rules of TPngText; std::runtime_error when libpng fails (for
/// example on a row too wide for it). A failing stream shows in its state (the caller
/// checks it); the writer stops at the first failed write. A stream set to throw on failure
/// throws its own exception. Whatever `rows` throws passes through, the output then
/// incomplete.
void WritePng(std::ostream& out, std::int32_t width, std::int32_t height, const TPngRowSource& rows,
              std::span<const TPngText> text = {});

/// Writes a packed RGB buffer (width * height * 3 bytes, row by row).
void WritePng(std::ostream& out, std::int32_t width, std::int32_t height, const std::uint8_t* rgb,
              std::span<const TPngText> text = {});

/// Writes a canvas as it is.
void WritePng(std::ostream& out, const TCanvas& canvas, std::span<const TPngText> text = {});

}  // namespace trelvash
