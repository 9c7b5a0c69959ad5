#include "convert.h"

#include <cfenv>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>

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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t Round(long double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exact in extended precision; anything at or beyond it saturates.
  constexpr long double kLimit = 9223372036854775808.0L;
  if (x >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (x < -kLimit) return std::numeric_limits<std::int64_t>::min();
  // rintl rounds in the current rounding mode, which nothing here ever changes from the
  // default round-to-nearest-even; it compiles to a single x87 instruction.
  const long double r = std::rint(x);
  if (r >= kLimit) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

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

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string FloatToStr(long double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buffer[64];
  // The general format with 15 digits already drops trailing zeros and picks scientific
  // notation for exponents below -4 or from 15 on. to_chars, unlike printf, ignores the
  // process locale (a window library sets it from the user's environment), so the only
  // separator that can appear is '.', which we replace by the one asked for.
#ifdef __EMSCRIPTEN__
  // Emscripten's C++ library has no floating-point to_chars; its C library has the "C"
  // locale only, and its printf gives the same digits.
  const int length = std::snprintf(buffer, sizeof buffer, "%.15Lg", value);
  const std::string_view s(buffer, static_cast<std::size_t>(length));
  std::string out;
#else
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string out;
  const std::string_view s(buffer, static_cast<std::size_t>(result.ptr - buffer));
#endif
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

long double StrToFloat(std::string_view text, char decimalSeparator) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  // Check the grammar ourselves and hand from_chars a plain '.'-separated copy, so that
  // neither the process locale nor from_chars' own leniency decides what is accepted.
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
  long double value = 0;
#ifdef __EMSCRIPTEN__
  // No floating-point from_chars there: the C library's reader, which knows the "C" locale
  // only, as below.
  char* stop = nullptr;
  value = std::strtold(plain.c_str(), &stop);
  const char* ptr = stop;
  const std::errc ec{};
#else
  auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses an underflow (a decimal whose nearest extended value is subnormal
    // or zero) and the last values below the largest one just as it refuses an overflow.
    // The C library's reader, bound to the "C" locale, gives the nearest value in all of
    // these cases and infinity for a true overflow, which the check below refuses.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    value = strtold_l(plain.c_str(), &end, cLocale);
    ptr = end;
    ec = std::errc();
  }
#endif
  if (ec != std::errc() || ptr != plain.data() + plain.size() || !std::isfinite(value)) {
    NotAFloat(text);
  }
  return value;
}

}  // namespace trelvash
