// A small, strict PNG reader for the tests, on libpng: it takes 8-bit RGB pictures without
// interlacing, and reports what is wrong with a file (a damaged chunk, a short file, bytes
// after the end, any warning of libpng) instead of guessing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trelvash::testing_support {

struct TPngPicture {
  std::string error;  ///< empty when the file is a valid picture and was read in full
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  ///< 0xRRGGBB, row by row
  /// The text chunks (tEXt, zTXt, iTXt) as key and value, in the order of the file.
  std::vector<std::pair<std::string, std::string>> text;

  /// The pixel at (x, y) as 0xRRGGBB; throws std::out_of_range outside the picture.
  std::uint32_t At(std::uint32_t x, std::uint32_t y) const;
  /// Whether any pixel has `color` (0xRRGGBB).
  bool Contains(std::uint32_t color) const;
};

/// Reads a PNG file held in `file`. On any fault `error` says what is wrong; the other
/// fields are then not to be relied on.
TPngPicture ReadPng(const std::string& file);

}  // namespace trelvash::testing_support
