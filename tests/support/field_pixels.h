// The picture of the field as the tests compare it.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/field_picture.h"

namespace trelvash::testing_support {

/// The composed picture, 0xRRGGBB row by row: what the window shows and --png writes.
std::vector<std::uint32_t> ComposedPixels(const TFieldPicture& picture);

}  // namespace trelvash::testing_support
