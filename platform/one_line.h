// Text that a one-line message quotes: a file name, an argument, a key from a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelvash {

/// How a one-line message shows a text it quotes.
struct TOneLineStyle {
  /// Bytes beyond ASCII are shown as \xNN too (for texts that need not be UTF-8).
  bool escapeNonAscii = false;
  /// At most this many bytes of the text are shown, then "..."; npos: all of it.
  std::size_t maxBytes = std::string_view::npos;
};

/// `text` as a one-line message may show it: control characters (and, as the style asks,
/// bytes beyond ASCII) become \xNN, the rest stays as it is; a text longer than the style's
/// limit is cut there and ends in "...".
std::string ShownOnOneLine(std::string_view text, TOneLineStyle style = {});

/// ShownOnOneLine in single quotes: 'text'.
std::string QuotedOnOneLine(std::string_view text, TOneLineStyle style = {});

}  // namespace trelvash
