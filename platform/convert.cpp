#include "convert.h"

#include <cstdint>

namespace trelvash {

namespace {

[[noreturn]] void NotAnInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void NotAFloat(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) NotAnInteger(text);
  // The magnitude may reach 2^31 for a negative value; anything beyond is out of range.
  constexpr std::uint64_t kMaxMagnitude = 2147483648ULL;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = base == 16 ? HexDigit(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) NotAnInteger(text);
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > kMaxMagnitude) NotAnInteger(text);
  }
  if (!negative && magnitude == kMaxMagnitude) NotAnInteger(text);
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(value);
}

std::string IntToStr(std::int64_t value) {
  return std::to_string(value);
}

std::string FloatToStr(TExtended value, char decimalSeparator) {
  if (value.IsNaN()) return "NAN";
  if (value.IsInf()) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // The general format with 15 digits already drops trailing zeros and picks scientific
  // notation for exponents below -4 or from 15 on. It is our own, so the process locale (a
  // window library sets it from the user's environment) plays no part: the only separator
  // that can appear is '.', which we replace by the one asked for.
  const std::string general = value.GeneralText(15);
  std::string out;
  const std::string_view s(general);
  const std::size_t e = s.find('e');
  const std::string_view mantissa = s.substr(0, e);
  for (char c : mantissa) out += (c == '.') ? decimalSeparator : c;
  if (e != std::string_view::npos) {
    // "1e-07" becomes "1E-7", "1.5e+20" becomes "1.5E20".
    std::string_view exponent = s.substr(e + 1);
    out += 'E';
    if (!exponent.empty() && exponent[0] == '-') out += '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
    out += exponent;
  }
  return out;
}

TExtended StrToFloat(std::string_view text, char decimalSeparator) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  // Check the grammar ourselves and hand the reader a plain '.'-separated copy, so that
  // neither the process locale nor the reader's own leniency decides what is accepted.
  std::string plain;
  std::size_t i = begin;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  int digits = 0;
  bool separatorSeen = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      plain += c;
      ++digits;
    } else if (c == decimalSeparator && !separatorSeen) {
      plain += '.';
      separatorSeen = true;
    } else {
      break;
    }
  }
  if (digits == 0) NotAFloat(text);
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int exponentDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++exponentDigits) plain += text[i];
    if (exponentDigits == 0) NotAFloat(text);
  }
  if (i != end) NotAFloat(text);
  // The nearest extended value, subnormal or zero below the least; beyond the largest it
  // is infinite, which is refused.
  const TExtended value = TExtended::ParseDecimal(plain);
  if (!value.IsFinite()) NotAFloat(text);
  return value;
}

}  // namespace trelvash
