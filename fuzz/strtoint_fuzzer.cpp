// StrToInt on any text: it never crashes, and it agrees with a plain reading of its grammar,
// written here without looking at how StrToInt does it.
//
// The grammar: blanks (spaces only), an optional sign, then either decimal digits or
// hexadecimal digits after one of the prefixes $, x, X, 0x, 0X, and nothing after the
// digits; the value must lie in the 32-bit signed range. Either both give the same value or
// both refuse, and a refusal carries the message the window shows.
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

std::optional<int> DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = 10 + (c - 'a');
  if (c >= 'A' && c <= 'F') v = 10 + (c - 'A');
  if (v < 0 || v >= base) return std::nullopt;
  return v;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The reference: the value the grammar gives, or nothing.
std::optional<std::int32_t> ReferenceStrToInt(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  int base = 10;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (StartsWith(rest, prefix)) {
      base = 16;
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  // The magnitude stops growing at 2^40: anything beyond 2^31 is out of range anyway, and
  // so a text of any length fits in 64 bits.
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  for (char c : rest) {
    const std::optional<int> d = DigitValue(c, base);
    if (!d) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(*d);
    if (magnitude > kCap) magnitude = kCap;
  }
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

[[noreturn]] void Disagree(std::string_view text, const char* what) {
  trelvash::fuzz::Report("StrToInt disagrees with its grammar", what, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = ReferenceStrToInt(text);
  std::optional<std::int32_t> got;
  try {
    got = trelvash::StrToInt(text);
  } catch (const trelvash::EConvertError& e) {
    // what() is a C string, so a NUL in the text cuts the message short at that point.
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    if (std::strcmp(e.what(), message.c_str()) != 0) {
      Disagree(text, "message");
    }
  }
  if (expected.has_value() != got.has_value()) {
    Disagree(text, expected ? "refused a valid text" : "accepted an invalid text");
  }
  if (got) {
    if (*got != *expected) Disagree(text, "value");
    // What IntToStr writes reads back to the same value.
    if (trelvash::StrToInt(trelvash::IntToStr(*got)) != *got) Disagree(text, "IntToStr");
  }
  return 0;
}
