#include "platform/one_line.h"

namespace trelvash {

std::string ShownOnOneLine(std::string_view text, TOneLineStyle style) {
  const bool cut = text.size() > style.maxBytes;
  if (cut) text = text.substr(0, style.maxBytes);
  std::string out;
  out.reserve(text.size() + (cut ? 3 : 0));
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (style.escapeNonAscii && u > 0x7F)) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  if (cut) out += "...";
  return out;
}

std::string QuotedOnOneLine(std::string_view text, TOneLineStyle style) {
  return "'" + ShownOnOneLine(text, style) + "'";
}

}  // namespace trelvash
