#include "platform/one_line.h"

namespace trelvash {

namespace {

/// Control characters (and, as asked, bytes beyond ASCII) as \xNN, the rest as it is.
void AppendShown(std::string& out, std::string_view text, bool escapeNonAscii) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (escapeNonAscii && u > 0x7F)) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
}

/// Whether byte `i` of `text` continues a UTF-8 character, so that a cut there splits it.
bool InsideCharacter(std::string_view text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

}  // namespace

std::string ShownOnOneLine(std::string_view text, TOneLineStyle style) {
  std::string out;
  if (text.size() > style.maxBytes) {
    out.reserve(style.maxBytes + 3);
    AppendShown(out, text.substr(0, style.maxBytes), style.escapeNonAscii);
    out += "...";
    return out;
  }
  if (text.size() <= style.bothEndsPast) {
    out.reserve(text.size());
    AppendShown(out, text, style.escapeNonAscii);
    return out;
  }
  // Escaped bytes beyond ASCII are whole characters each; otherwise a cut moves to the
  // nearest boundary of a character within the part kept.
  const bool characters = !style.escapeNonAscii;
  std::size_t head = style.bothEndsPast / 2;
  while (characters && head > 0 && InsideCharacter(text, head)) --head;
  std::size_t tail = text.size() - (style.bothEndsPast - style.bothEndsPast / 2);
  while (characters && InsideCharacter(text, tail)) ++tail;
  out.reserve(style.bothEndsPast + 3);
  AppendShown(out, text.substr(0, head), style.escapeNonAscii);
  out += "...";
  AppendShown(out, text.substr(tail), style.escapeNonAscii);
  return out;
}

std::string QuotedOnOneLine(std::string_view text, TOneLineStyle style) {
  // Appended, not "'" + Shown(...): g++ 12 at -O3 takes the insertion at the front of a
  // temporary string for a copy that overlaps itself (a false -Wrestrict, GCC bug 105651).
  std::string quoted = "'";
  quoted += ShownOnOneLine(text, style);
  quoted += '\'';
  return quoted;
}

}  // namespace trelvash
