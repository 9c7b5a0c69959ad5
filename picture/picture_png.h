// The picture of the field as a PNG file that says what it shows: text chunks with the
// program and its version and, where the caller knows them, the seed, the step count, the
// setup values and every run parameter. The window's saved pictures, the batch runner's
// --png and every other picture file of the program carry the same keys.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/png.h"

namespace trelvash {

/// What a picture file says about the world it shows. Facts left empty are not written.
struct TPictureFacts {
  std::string program;                ///< the program that wrote the file
  std::optional<std::uint32_t> seed;  ///< the seed of the setup
  /// The world's step count when the picture was taken (the picture shows the world as it
  /// stood at the start of the latest step, as the window does).
  std::optional<std::int32_t> stepCount;
  std::optional<std::int32_t> cellSize;
  std::optional<std::int32_t> agents;  ///< agents in the world
  std::optional<RunParams> params;     ///< the parameters of the latest step

  /// The facts of a world as it stands: seed, step count, cell size and agents.
  static TPictureFacts Of(const TWorld& world, std::string program);
};

/// The text chunks for `facts`, in a fixed order: "Software" ("<program> <version>"), then
/// "Seed", "Step count", "Cell size", "Agents", "Angle threshold", "Wiggle threshold",
/// "Mark strength", "Sniff threshold", "Visibility threshold", "Evaporate rate" (decimal
/// point), "Sniff rule" (roulette, hill or none) and "Diffuse" (on or off), where known.
std::vector<TPngText> PictureText(const TPictureFacts& facts);

/// Writes the picture as the window shows it, with the text of `facts`. Throws
/// std::invalid_argument for an empty picture; otherwise as WritePng.
void WritePicturePng(std::ostream& out, const TFieldPicture& picture, const TPictureFacts& facts);

}  // namespace trelvash
