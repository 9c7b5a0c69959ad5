// StrToFloat and FloatToStr on any input. The first byte picks the mode:
//   even: the rest is a text for StrToFloat, with '.' or ',' (next bit) as the separator.
//         It never crashes; what it accepts is exactly what its grammar allows short of
//         an overflow, the value is finite and is the one the C library's correctly rounded
//         reader gives, and a refusal carries the window's message.
//   odd:  the rest builds an extended value (significand, exponent, sign); FloatToStr
//         writes it, StrToFloat must read that text back, close to the value, and writing
//         the result again gives the same text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_report.h"
#include "platform/convert.h"

namespace {

[[noreturn]] void Fail(std::string_view text, const char* what) {
  trelvash::fuzz::Report("StrToFloat/FloatToStr", what, text);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The grammar: blanks around, an optional sign, digits with at most one separator (at least
// one digit), an optional exponent letter with an optional sign and at least one digit.
// Gives the same number written with '.' for the C library, or nothing.
std::optional<std::string> ReferenceGrammar(std::string_view text, char separator) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string out;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) out += text[i++];
  std::size_t digits = 0;
  bool separatorSeen = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
      out += text[i];
    } else if (text[i] == separator && !separatorSeen) {
      separatorSeen = true;
      out += '.';
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) out += text[i++];
    std::size_t exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits) out += text[i];
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

// The reader's value as the processor's long double (the same 80-bit format).
long double AsLongDouble(const trelvash::TExtended& x) {
  long double v = 0;
  const std::uint64_t significand = x.Significand();
  const std::uint16_t signExponent = x.SignExponent();
  std::memcpy(&v, &significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExponent, 2);
  return v;
}

bool SameValue(long double a, long double b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

void CheckText(std::string_view text, char separator) {
  std::optional<long double> expected;
  if (const std::optional<std::string> plain = ReferenceGrammar(text, separator)) {
    // The process runs in the "C" locale, so strtold reads '.'.
    const long double v = std::strtold(plain->c_str(), nullptr);
    if (std::isfinite(v)) expected = v;
  }
  std::optional<long double> got;
  try {
    got = AsLongDouble(trelvash::StrToFloat(text, separator));
  } catch (const trelvash::EConvertError& e) {
    // what() is a C string, so a NUL in the text cuts the message short at that point.
    const std::string message = "'" + std::string(text) + "' is not a valid floating point value";
    if (std::strcmp(e.what(), message.c_str()) != 0) {
      Fail(text, "wrong message");
    }
  }
  if (got && !std::isfinite(*got)) Fail(text, "a value that is not finite");
  if (expected.has_value() != got.has_value()) {
    Fail(text, expected ? "refused a valid text" : "accepted an invalid text");
  }
  if (got && !SameValue(*got, *expected)) Fail(text, "not the nearest extended value");
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size, char separator) {
  std::uint64_t significand = 0;
  std::uint16_t exponentBits = 0;
  std::memcpy(&significand, data, std::min<std::size_t>(size, 8));
  if (size > 8) std::memcpy(&exponentBits, data + 8, std::min<std::size_t>(size - 8, 2));
  const bool negative = (exponentBits & 0x8000) != 0;
  // Exponents over the whole extended range, subnormals and the overflow edge included.
  const int exponent = static_cast<int>(exponentBits & 0x7fff) - 16448;
  long double value = std::ldexp(static_cast<long double>(significand), exponent);
  if (negative) value = -value;
  if (!std::isfinite(value)) return;

  const std::string text = trelvash::FloatToStr(value, separator);
  long double back = 0;
  try {
    back = AsLongDouble(trelvash::StrToFloat(text, separator));
  } catch (const trelvash::EConvertError&) {
    Fail(text, "FloatToStr wrote a text StrToFloat refuses");
  }
  // Fifteen significant digits keep the value to within half a unit of the 15th digit.
  const long double tolerance = std::fabs(value) * 1e-14L;
  if (std::isnormal(value) && !(std::fabs(back - value) <= tolerance)) {
    Fail(text, "the text read back is far from the value written");
  }
  if (trelvash::FloatToStr(back, separator) != text) Fail(text, "the text is not stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char separator = (data[0] & 2) ? ',' : '.';
  if ((data[0] & 1) == 0) {
    CheckText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), separator);
  } else {
    CheckRoundTrip(data + 1, size - 1, separator);
  }
  return 0;
}
