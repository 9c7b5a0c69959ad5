/*
 * Packs a composed picture into one value per pixel, reusing a single row buffer that each
 * ComposeRow call refills.
 */
#include "tests/support/field_pixels.h"

#include "platform/color.h"

namespace trelvash::testing_support {

std::vector<std::uint32_t> ComposedPixels(const TFieldPicture& picture) {
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.Width()) * 3);
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    picture.ComposeRow(y, rgb.data());
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      // Three bytes per pixel: x = 2 starts at byte 6.
      const std::uint8_t* p = rgb.data() + static_cast<std::size_t>(x) * 3;
      pixels.push_back(Rgb(p[0], p[1], p[2]));
    }
  }
  return pixels;
}

}  // namespace trelvash::testing_support
