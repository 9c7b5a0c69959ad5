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
  /// At most this many bytes of the text are shown, then "..."; npos: no such cut.
  std::size_t maxBytes = std::string_view::npos;
  /// A text of more bytes than this (and no more than maxBytes) is shown by its first and
  /// its last half of this many around "...", so that a message stays readable whatever a
  /// user typed and a long path keeps its file name; npos: shown whole.
  std::size_t bothEndsPast = 200;
};

/// `text` as a one-line message may show it: control characters (and, as the style asks,
/// bytes beyond ASCII) become \xNN, the rest stays as it is; a text longer than the style's
/// limits is shortened around "..." (by its two ends, cut between UTF-8 characters unless
/// bytes beyond ASCII are escaped).
std::string ShownOnOneLine(std::string_view text, TOneLineStyle style = {});

/// ShownOnOneLine in single quotes: 'text'.
std::string QuotedOnOneLine(std::string_view text, TOneLineStyle style = {});

}  // namespace trelvash
