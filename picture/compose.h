// Composing the two layers of the field into the picture the window shows: the agent layer
// laid over the cell layer, white of the agent layer see-through.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "platform/canvas.h"
#include "platform/png.h"

namespace trelvash {

/// Row `y` of `below` with `above` laid over it, white pixels of `above` see-through, as
/// width * 3 RGB bytes where width is below.Width(). Pixels of `above` outside its own size
/// count as white.
void ComposeRow(const TCanvas& below, const TCanvas& above, std::int32_t y, std::uint8_t* rgb);

/// The two layers composed into one canvas of the size of `below`.
TCanvas ComposeLayers(const TCanvas& below, const TCanvas& above);

/// Writes the composed picture of two layers as a PNG file without building it in memory
/// first, `text` as for WritePng. Errors as for WritePng.
void WriteComposedPng(std::ostream& out, const TCanvas& below, const TCanvas& above,
                      std::span<const TPngText> text = {});

}  // namespace trelvash
