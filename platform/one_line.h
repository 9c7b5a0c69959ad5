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
  /// A text of more bytes than this is shortened around "..."; npos: shown whole. By
  /// default a message stays readable whatever a user typed or a file held.
  std::size_t maxBytes = 200;
  /// A shortened text keeps its first and its last maxBytes / 2 bytes (a long path keeps
  /// its file name); otherwise its first maxBytes, then "...".
  bool keepEnd = true;
};

/// `text` as a one-line message may show it: control characters (and, as the style asks,
/// bytes beyond ASCII) become \xNN, the rest stays as it is; a text longer than the style's
/// limit is shortened around "...", cut between UTF-8 characters unless bytes beyond ASCII
/// are escaped.
std::string ShownOnOneLine(std::string_view text, TOneLineStyle style = {});

/// ShownOnOneLine in single quotes: 'text'.
std::string QuotedOnOneLine(std::string_view text, TOneLineStyle style = {});

}  // namespace trelvash
