// A small, strict PNG reader for the tests: 8-bit RGB without interlacing, every chunk's
// CRC checked, every filter type undone. It reports what is wrong instead of guessing.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace trelvash::testing_support {

// Decodes a PNG held in memory into packed RGB bytes that can be queried by pixel. DecodePng walks
// the chunks, checking each CRC and gathering the compressed image data, then inflates that data
// in one go and undoes the row filters from top to bottom. The first problem ends the work and
// leaves its message in the error field. Dimensions and even some rows may already be filled in by
// then, so check the error before using At or Contains.
struct TDecodedPng {
  std::string error;  ///< empty when the file is a valid picture
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  ///< width * height * 3 bytes, row by row

  /// (r << 16) | (g << 8) | b at (x, y).
  std::uint32_t At(std::uint32_t x, std::uint32_t y) const {
    // The coordinates are not range-checked, so x must be below width and y below height. Widening
    // y first keeps the offset from wrapping at 32 bits.
    const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  bool Contains(std::uint32_t color) const {
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        if (At(x, y) == color) return true;
      }
    }
    return false;
  }
};

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

inline TDecodedPng DecodePng(const std::string& file) {
  TDecodedPng png;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  const std::size_t size = file.size();
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 ||
      std::string(file, 0, 8) != std::string(reinterpret_cast<const char*>(kSignature), 8)) {
    png.error = "no PNG signature";
    return png;
  }
  std::string idat;
  bool sawHeader = false;
  bool sawEnd = false;
  std::size_t pos = 8;
  while (pos < size) {
    if (sawEnd) {
      png.error = "data after IEND";
      return png;
    }
    // Length, type and CRC take 4 bytes each. Passing this test also keeps the subtraction in the
    // next length check from wrapping below zero.
    if (size - pos < 12) {
      png.error = "truncated chunk";
      return png;
    }
    const std::uint32_t length = BigEndian32(bytes + pos);
    if (length > size - pos - 12) {
      png.error = "chunk longer than the file";
      return png;
    }
    const std::string type(file, pos + 4, 4);
    const std::uint8_t* data = bytes + pos + 8;
    // The CRC covers the type and the data but not the length field, hence the start at pos + 4
    // and the 4 extra bytes.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), bytes + pos + 4, static_cast<uInt>(length + 4)));
    if (crc != BigEndian32(data + length)) {
      png.error = "bad CRC in " + type;
      return png;
    }
    if (!sawHeader && type != "IHDR") {
      png.error = "first chunk is " + type;
      return png;
    }
    if (type == "IHDR") {
      if (sawHeader || length != 13) {
        png.error = "bad IHDR";
        return png;
      }
      sawHeader = true;
      png.width = BigEndian32(data);
      png.height = BigEndian32(data + 4);
      if (png.width == 0 || png.height == 0 || data[8] != 8 || data[9] != 2 || data[10] != 0 ||
          data[11] != 0 || data[12] != 0) {
        png.error = "not an 8-bit RGB picture without interlacing";
        return png;
      }
    } else if (type == "IDAT") {
      // The image data is one zlib stream that may be split at any byte, so the pieces are joined
      // before inflating.
      idat.append(reinterpret_cast<const char*>(data), length);
    } else if (type == "IEND") {
      sawEnd = true;
    } else if (type[0] >= 'A' && type[0] <= 'Z') {
      png.error = "unknown critical chunk " + type;
      return png;
    }
    pos += 12 + length;
  }
  if (!sawEnd) {
    png.error = "no IEND";
    return png;
  }
  // Each row starts with a filter byte: a width of 2 gives 1 + 6 = 7.
  const std::size_t stride = 1 + static_cast<std::size_t>(png.width) * 3;
  std::vector<std::uint8_t> raw(stride * png.height + 1);  // one spare byte to see excess
  uLongf rawSize = static_cast<uLongf>(raw.size());
  const int status = uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                                static_cast<uLong>(idat.size()));
  // Too little data shows as a smaller rawSize; one byte too many fills the spare byte, and more
  // makes uncompress fail.
  if (status != Z_OK || rawSize != stride * png.height) {
    png.error = "image data does not inflate to the picture's size";
    return png;
  }
  png.rgb.assign(static_cast<std::size_t>(png.width) * png.height * 3, 0);
  const std::size_t rowBytes = stride - 1;
  for (std::uint32_t y = 0; y < png.height; ++y) {
    const std::uint8_t filter = raw[y * stride];
    const std::uint8_t* in = raw.data() + y * stride + 1;
    std::uint8_t* out = png.rgb.data() + y * rowBytes;
    // Prediction uses rows already restored, so rows must be decoded from top to bottom.
    const std::uint8_t* up = y > 0 ? out - rowBytes : nullptr;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      // The neighbours are the same colour channel one pixel to the left, above, and above left;
      // those outside the picture count as 0.
      const int a = i >= 3 ? out[i - 3] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= 3) ? up[i - 3] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          // Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b
          // = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is chosen.
          const int p = a + b - c;
          const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          png.error = "unknown filter type " + std::to_string(filter);
          return png;
      }
      // The sum wraps modulo 256: 250 + 10 gives 4.
      out[i] = static_cast<std::uint8_t>(in[i] + predicted);
    }
  }
  return png;
}

}  // namespace trelvash::testing_support
