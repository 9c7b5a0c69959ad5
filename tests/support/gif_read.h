// A strict animated GIF reader for the tests, on giflib: it decodes a whole file with
// DGifSlurp, lays every frame over the picture the frames before it left (as a viewer shows
// them), and reports what is wrong with a file (a decoding error, a frame outside the
// picture, an index outside the palette, bytes after the trailer) instead of guessing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelvash::testing_support {

/// One frame as the file holds it, and the picture a viewer shows once it is laid.
struct TGifFrame {
  std::int32_t left = 0, top = 0, width = 0, height = 0;  ///< the rectangle the frame writes
  std::int32_t delay = -1;     ///< in hundredths of a second; -1 without a control block
  std::int32_t disposal = -1;  ///< giflib's DISPOSE_*; -1 without a control block
  std::int32_t transparent = -1;
  bool localPalette = false;
  /// The whole picture after this frame, 0xRRGGBB row by row; kUnpainted where no frame so
  /// far has written.
  std::vector<std::uint32_t> pixels;
};

struct TGifMovie {
  static constexpr std::uint32_t kUnpainted = 0xFF000000u;

  std::string error;    ///< empty when the file is a valid GIF and was read in full
  std::string version;  ///< "GIF87a" or "GIF89a"
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> palette;  ///< the global colour table, 0xRRGGBB
  std::int32_t loopCount = -1;         ///< the NETSCAPE2.0 loop count; -1 without it
  std::vector<std::string> comments;
  std::vector<TGifFrame> frames;
};

/// Reads a GIF file held in `file`. On any fault `error` says what is wrong; the other
/// fields are then not to be relied on.
TGifMovie ReadGif(const std::string& file);

}  // namespace trelvash::testing_support
