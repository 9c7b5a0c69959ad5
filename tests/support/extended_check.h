// Differential checks of TSoftExtended against the processor's own 80-bit long double, and
// a source of operands and decimal texts that hit the hard cases. Shared by the differential
// test and its fuzzer; only meaningful on x86 with g++ or clang (kHaveNativeX87).
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/extended.h"

namespace trelvash::test {

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64 && \
    (defined(__GNUC__) || defined(__clang__)) && defined(__SIZEOF_INT128__)
#define TRELVASH_TEST_NATIVE_X87 1
inline constexpr bool kHaveNativeX87 = true;
__extension__ typedef unsigned __int128 TU128;

inline long double Native(const TSoftExtended& x) {
  long double v = 0;
  const std::uint64_t s = x.Significand();
  const std::uint16_t e = x.SignExponent();
  std::memcpy(&v, &s, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &e, 2);
  return v;
}

inline TSoftExtended Soft(long double v) {
  std::uint64_t s = 0;
  std::uint16_t e = 0;
  std::memcpy(&s, &v, 8);
  std::memcpy(&e, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
  return TSoftExtended::FromBits(s, e);
}

inline std::string Hex(const TSoftExtended& x) {
  char text[64];
  std::snprintf(text, sizeof text, "%04X:%016llX", x.SignExponent(),
                static_cast<unsigned long long>(x.Significand()));
  return text;
}

/// The rounding of the model as the native code does it: rint with saturation.
inline std::int64_t NativeRound(long double x) {
  if (std::isnan(x)) return 0;
  constexpr long double kLimit = 9223372036854775808.0L;
  if (x >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (x < -kLimit) return std::numeric_limits<std::int64_t>::min();
  const long double r = std::rint(x);
  if (r >= kLimit) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

inline long double NativeParse(const std::string& plain) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtold_l(plain.c_str(), nullptr, cLocale);
}

inline std::string Decimal(TU128 n) {
  if (n == 0) return "0";
  std::string s;
  while (n) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  }
  return s;
}

/// Operands and texts from a seeded generator.
class TOperandSource {
 public:
  explicit TOperandSource(std::uint64_t seed) : random_(seed) {}

  std::uint64_t Bits() { return random_(); }
  std::uint64_t Below(std::uint64_t n) { return random_() % n; }

  /// One operand, from a mix of kinds.
  TSoftExtended One() {
    const std::uint16_t sign = (random_() & 1) ? 0x8000 : 0;
    switch (Below(16)) {
      case 0:
        return TSoftExtended::FromBits(0, sign);
      case 1: {  // whole numbers, small and near 2^63
        const std::uint64_t k = Below(1000);
        std::int64_t v;
        switch (Below(4)) {
          case 0:
            v = static_cast<std::int64_t>(k);
            break;
          case 1:
            v = std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(k);
            break;
          case 2:
            v = std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(k);
            break;
          default:
            v = static_cast<std::int64_t>(random_() >> Below(64));
            break;
        }
        // Negated modulo 2^64, so that -2^63 stays itself.
        return TSoftExtended(sign ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v))
                                  : v);
      }
      case 2: {  // any finite double
        double d;
        do {
          d = std::bit_cast<double>(random_());
        } while (!std::isfinite(d));
        return TSoftExtended(d);
      }
      case 3: {  // what the model computes: shares, rates, keep factors
        const long double m = static_cast<long double>(Below(100000));
        const long double s = static_cast<long double>(Below(100000) + 1);
        switch (Below(3)) {
          case 0:
            return Soft(m / s * 100);
          case 1:
            return Soft(static_cast<long double>(Below(101)) / 100);
          default:
            return Soft(1.0L - static_cast<long double>(Below(101)) / 100);
        }
      }
      case 4:  // anywhere in the range
        return TSoftExtended::FromBits(random_() | (std::uint64_t{1} << 63),
                                       static_cast<std::uint16_t>(1 + Below(0x7FFE)) | sign);
      case 5:  // subnormal
        return TSoftExtended::FromBits(random_() >> (1 + Below(63)), sign);
      case 6:  // near the largest
        return TSoftExtended::FromBits(~(random_() >> (1 + Below(63))) | (std::uint64_t{1} << 63),
                                       static_cast<std::uint16_t>(0x7FFE - Below(3)) | sign);
      case 7:  // near the least normal
        return TSoftExtended::FromBits(random_() | (std::uint64_t{1} << 63),
                                       static_cast<std::uint16_t>(1 + Below(3)) | sign);
      case 8: {  // short significands: products and quotients that tie
        const int zeros = static_cast<int>(Below(64));
        return TSoftExtended::FromBits(((random_() | (std::uint64_t{1} << 63)) >> zeros) << zeros,
                                       static_cast<std::uint16_t>(16383 - 100 + Below(200)) | sign);
      }
      case 9: {  // all ones, the lead bit alone, and their neighbours
        const std::uint64_t patterns[] = {
            ~std::uint64_t{0},     std::uint64_t{1} << 63,   (std::uint64_t{1} << 63) + 1,
            ~std::uint64_t{0} - 1, (std::uint64_t{3} << 62), (std::uint64_t{1} << 63) | 0x7FF};
        return TSoftExtended::FromBits(patterns[Below(6)],
                                       static_cast<std::uint16_t>(16383 - 70 + Below(140)) | sign);
      }
      case 10:
        if (Below(4) == 0) {  // a NaN now and then
          return TSoftExtended::FromBits((std::uint64_t{3} << 62) | (random_() >> 2),
                                         static_cast<std::uint16_t>(0x7FFF | sign));
        }
        return TSoftExtended::FromBits(std::uint64_t{1} << 63,
                                       static_cast<std::uint16_t>(0x7FFF | sign));
      default:  // moderate values
        return TSoftExtended::FromBits(random_() | (std::uint64_t{1} << 63),
                                       static_cast<std::uint16_t>(16383 - 70 + Below(140)) | sign);
    }
  }

  /// One operand for the decimal texts: values at the far ends of the range (whose exact
  /// decimal expansions run to thousands of digits) only one time in thirty-two.
  TSoftExtended OneForText() {
    for (;;) {
      const TSoftExtended x = One();
      const int e = x.SignExponent() & 0x7FFF;
      if ((e > 16383 - 400 && e < 16383 + 400) || e == 0x7FFF || x.Significand() == 0 ||
          Below(32) == 0) {
        return x;
      }
    }
  }

  /// Two operands, the second often placed against the first: half a unit of its last
  /// place, a carry into the exponent, nearly its negation.
  std::pair<TSoftExtended, TSoftExtended> Pair() {
    const TSoftExtended a = One();
    const int ea = a.SignExponent() & 0x7FFF;
    const std::uint16_t sign = (random_() & 1) ? 0x8000 : 0;
    const auto near = [&](int offset) {
      return static_cast<std::uint16_t>(std::clamp(ea + offset, 1, 0x7FFE));
    };
    switch (Below(8)) {
      case 0: {  // half, a quarter or three quarters of a unit in the last place
        const std::uint64_t s[] = {std::uint64_t{1} << 63, (std::uint64_t{3} << 62),
                                   (std::uint64_t{1} << 63) | 1};
        return {a, TSoftExtended::FromBits(
                       s[Below(3)],
                       static_cast<std::uint16_t>(near(-64 - static_cast<int>(Below(3))) | sign))};
      }
      case 1:  // nearby exponents
        return {a, TSoftExtended::FromBits(
                       random_() | (std::uint64_t{1} << 63),
                       static_cast<std::uint16_t>(near(static_cast<int>(Below(141)) - 70) | sign))};
      case 2:  // nearly the same magnitude: cancellation
        return {a, TSoftExtended::FromBits(
                       a.Significand() ^ (random_() >> Below(64)),
                       static_cast<std::uint16_t>(a.SignExponent() ^ (sign ? 0x8000 : 0)))};
      case 3:  // the same value or its negation
        return {a, sign ? -a : a};
      case 4: {  // sums that carry into the exponent
        return {a, TSoftExtended::FromBits(~(random_() >> (8 + Below(56))),
                                           static_cast<std::uint16_t>(near(0) | sign))};
      }
      default:
        return {a, One()};
    }
  }

  /// A decimal text in the readers' plain grammar.
  std::string Text() {
    std::string sign = (random_() & 1) ? "-" : "";
    switch (Below(8)) {
      case 0:
      case 1: {  // 20 to 40 digits, a point somewhere, an exponent over the whole range
        const std::size_t n = 20 + Below(21);
        std::string digits;
        for (std::size_t i = 0; i < n; ++i) digits += static_cast<char>('0' + Below(10));
        const std::size_t point = Below(n + 1);
        std::string text = sign + digits.substr(0, point) + "." + digits.substr(point);
        if (text == sign + ".") text = sign + "0.";
        const std::int64_t e = Below(8) == 0 ? static_cast<std::int64_t>(Below(9900)) - 4960
                                             : static_cast<std::int64_t>(Below(80)) - 40;
        return text + "e" + std::to_string(e);
      }
      case 2:
      case 3: {  // a midpoint between two neighbours that is a whole number, or next to it
        const std::uint64_t s = random_() | (std::uint64_t{1} << 63);
        const unsigned shift = static_cast<unsigned>(Below(63));
        TU128 mid = ((static_cast<TU128>(s) << 1) | 1) << shift;
        switch (Below(4)) {
          case 0:
            ++mid;
            break;
          case 1:
            --mid;
            break;
          default:
            break;
        }
        std::string text = sign + Decimal(mid);
        if (Below(2) == 0) text += "." + std::string(Below(30), '0') + (Below(2) ? "1" : "");
        return text;
      }
      case 4: {  // a midpoint with a fraction: (2s + 1) * 2^-k written as (2s + 1) * 5^k e-k
        const std::uint64_t s = (random_() | (std::uint64_t{1} << 63)) >> Below(20);
        const unsigned k = 1 + static_cast<unsigned>(Below(20));
        TU128 n = (static_cast<TU128>(s) << 1) | 1;
        for (unsigned i = 0; i < k; ++i) n *= 5;
        std::string digits = Decimal(n);
        if (Below(3) == 0) digits += Below(2) ? "0000000000000000000001" : "";
        if (Below(3) == 0 && digits.back() != '0') --digits.back();
        const std::int64_t e = -static_cast<std::int64_t>(k) -
                               (digits.size() > Decimal(n).size()
                                    ? static_cast<std::int64_t>(digits.size() - Decimal(n).size())
                                    : 0);
        return sign + digits + "e" + std::to_string(e);
      }
      case 5: {  // the rates and other short numbers people type
        std::string text = sign + std::to_string(Below(2)) + "." + std::to_string(Below(100));
        if (Below(3) == 0)
          text = sign + "0." + std::string(Below(30), '0') + std::to_string(Below(1000));
        return text;
      }
      case 6: {  // near the ends of the range
        const char* ends[] = {"1.18973149535723176502", "1.18973149535723176508",
                              "3.64519953188247460253", "3.3621031431120935063",
                              "1.8225997659412373012"};
        const char* exps[] = {"e4932", "e4932", "e-4951", "e-4932", "e-4951"};
        const std::size_t k = Below(5);
        std::string digits = ends[k];
        if (Below(2)) digits += std::to_string(Below(1000000));
        return sign + digits + exps[k];
      }
      default: {  // the text of a value, to 18 to 25 digits, nudged
        char text[128];
        std::snprintf(text, sizeof text, "%.*Le", static_cast<int>(17 + Below(8)), Native(One()));
        std::string s = text;
        if (s.find_first_of("in") != std::string::npos) return sign + "1";
        const std::size_t e = s.find('e');
        if (Below(2) && e != std::string::npos && e > 2) {
          char& last = s[e - 1];
          last = static_cast<char>('0' + (last - '0' + 1 + Below(9)) % 10);
        }
        return s;
      }
    }
  }

 private:
  std::mt19937_64 random_;
};

/// Runs each operation both ways and keeps the first difference.
class TDifferential {
 public:
  bool Failed() const { return !report_.empty(); }
  const std::string& Report() const { return report_; }
  std::uint64_t Checks() const { return checks_; }

  void Arithmetic(const TSoftExtended& a, const TSoftExtended& b) {
    const long double x = Native(a), y = Native(b);
    Same("+", a, b, a + b, Soft(x + y));
    Same("-", a, b, a - b, Soft(x - y));
    Same("*", a, b, a * b, Soft(x * y));
    Same("/", a, b, a / b, Soft(x / y));
    Truth("<", a, b, a < b, x < y);
    Truth("<=", a, b, a <= b, x <= y);
    Truth("==", a, b, a == b, x == y);
    Truth("!=", a, b, a != b, x != y);
    Truth(">", a, b, a > b, x > y);
    Truth(">=", a, b, a >= b, x >= y);
    if (a.RoundToInt() != NativeRound(x)) Fail("Round", a, b, "");
    Same("Ceil", a, b, a.Ceil(), Soft(std::ceil(x)));
    const double d = a.ToDouble(), nd = static_cast<double>(x);
    if (std::bit_cast<std::uint64_t>(d) != std::bit_cast<std::uint64_t>(nd)) {
      Fail("to double", a, b, "");
    }
    Same("from double", a, b, TSoftExtended(nd), Soft(static_cast<long double>(nd)));
    const std::int64_t i =
        static_cast<std::int64_t>(a.Significand() ^ b.Significand()) >> (b.Significand() & 63);
    Same("from int64", a, b, TSoftExtended(i), Soft(static_cast<long double>(i)));
    checks_ += 16;
  }

  void Parse(const std::string& text) {
    const TSoftExtended got = TSoftExtended::ParseDecimal(text);
    const TSoftExtended want = Soft(NativeParse(text));
    ++checks_;
    if (!Identical(got, want)) {
      Note("parse \"" + text + "\": " + Hex(got) + ", native " + Hex(want));
    }
  }

  void Text(const TSoftExtended& a) {
    // The processor reads a pseudo-subnormal (exponent field 0, leading bit set) as exponent
    // field 1, but the library's printers read its bits as a plain subnormal and print a
    // value half as large or less. They print the same value from its canonical encoding.
    const bool pseudoSubnormal = (a.SignExponent() & 0x7FFF) == 0 && (a.Significand() >> 63);
    const long double x = Native(
        pseudoSubnormal ? TSoftExtended::FromBits(a.Significand(), a.SignExponent() | 1) : a);
    char buffer[128];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    Equal("to_chars 15", a, a.GeneralText(15), std::string(buffer, r.ptr));
    std::snprintf(buffer, sizeof buffer, "%.21Lg", x);
    Equal("%.21Lg", a, a.GeneralText(21), buffer);
    if (std::isfinite(x) && std::fabs(x) < 1e30L) {
      std::snprintf(buffer, sizeof buffer, "%.0Lf", std::ceil(x));
      Equal("%.0Lf", a, a.Ceil().WholeText(), buffer);
      std::snprintf(buffer, sizeof buffer, "%.0Lf", x);
      Equal("%.0Lf", a, a.WholeText(), buffer);
    }
    // What is written reads back: 21 digits always give the same value.
    if (std::isfinite(x)) Parse(a.GeneralText(21));
    checks_ += 4;
  }

 private:
  static bool Identical(const TSoftExtended& a, const TSoftExtended& b) {
    return a.Significand() == b.Significand() && a.SignExponent() == b.SignExponent();
  }
  void Same(const char* what, const TSoftExtended& a, const TSoftExtended& b,
            const TSoftExtended& got, const TSoftExtended& want) {
    if (!Identical(got, want)) Fail(what, a, b, Hex(got) + ", native " + Hex(want));
  }
  void Truth(const char* what, const TSoftExtended& a, const TSoftExtended& b, bool got,
             bool want) {
    if (got != want) Fail(what, a, b, got ? "true" : "false");
  }
  void Equal(const char* what, const TSoftExtended& a, const std::string& got,
             const std::string& want) {
    if (got != want) Fail(what, a, a, "\"" + got + "\", native \"" + want + "\"");
  }
  void Fail(const char* what, const TSoftExtended& a, const TSoftExtended& b,
            const std::string& detail) {
    Note(std::string(what) + " of " + Hex(a) + " and " + Hex(b) + ": " + detail);
  }
  void Note(const std::string& text) {
    if (report_.empty()) report_ = text;
  }

  std::string report_;
  std::uint64_t checks_ = 0;
};

#else
inline constexpr bool kHaveNativeX87 = false;
#endif

}  // namespace trelvash::test
