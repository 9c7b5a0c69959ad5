// The extended-precision real of the model: a 64-bit significand with an explicit leading
// bit, a 15-bit exponent and a sign, rounded to nearest with ties to even after every
// operation, as the 80-bit format of x87 does with its precision control at 64 bits.
//
// TSoftExtended does it with 64-bit integer arithmetic only and gives the same bits on every
// processor and compiler. TExtended is what the rest of the code uses: on x86 with g++ or
// clang it wraps the native long double (the same format, done by the processor), elsewhere,
// and wherever TRELVASH_SOFT_EXTENDED is defined (-DTRELVASH_SOFT_EXTENDED=ON), it is
// TSoftExtended. Both store the value in the same 16 bytes: the significand in the first
// eight, sign and exponent in the next two, then six bytes of padding that are kept zero.
//
// Domain. Every finite value of the format is handled exactly, subnormal ones included
// (the model only meets them when a text asks for a rate such as 1e-4940). Infinities come
// only from a decimal text beyond the largest value, which the readers refuse, and NaN only
// from inf - inf, 0 / 0 and the like, which nothing in the model does; both follow IEEE 754
// (a NaN result is the x87 default NaN or a quietened input NaN) but their payloads are not
// part of what is promised. Unnormal encodings from FromBits are read as NaN.
#pragma once

#include <bit>
#include <cfloat>
#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#if !defined(TRELVASH_SOFT_EXTENDED) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define TRELVASH_NATIVE_EXTENDED 1
#else
#define TRELVASH_NATIVE_EXTENDED 0
#endif

namespace trelvash {

class TSoftExtended {
 public:
  constexpr TSoftExtended() = default;
  template <std::signed_integral I>
  constexpr TSoftExtended(I value) : TSoftExtended(FromInt(static_cast<std::int64_t>(value))) {}
  template <std::unsigned_integral U>
  constexpr TSoftExtended(U value)
      : TSoftExtended(FromUnsigned(static_cast<std::uint64_t>(value), false)) {}
  TSoftExtended(double value);  // NOLINT: exact, as the processor widens a double
  TSoftExtended(float value) : TSoftExtended(static_cast<double>(value)) {}
  /// The platform's long double rounded to the format (exact where it is the 80-bit format
  /// or a double). For tests and tools that hold such values; the model holds none.
  TSoftExtended(long double value);  // NOLINT

  /// The value with these bits: significand (leading bit explicit), then sign and exponent.
  static constexpr TSoftExtended FromBits(std::uint64_t significand, std::uint16_t signExponent) {
    TSoftExtended x;
    x.significand_ = significand;
    x.signExponent_ = signExponent;
    return x;
  }
  constexpr std::uint64_t Significand() const { return significand_; }
  constexpr std::uint16_t SignExponent() const { return signExponent_; }

  /// Correctly rounded, ties to even, the double's subnormals included.
  double ToDouble() const;
  explicit operator double() const { return ToDouble(); }

  bool IsNaN() const;
  bool IsInf() const { return (signExponent_ & 0x7FFF) == 0x7FFF && significand_ == kLead; }
  bool IsFinite() const { return (signExponent_ & 0x7FFF) != 0x7FFF; }
  bool SignBit() const { return (signExponent_ & 0x8000) != 0; }

  friend TSoftExtended operator+(const TSoftExtended& a, const TSoftExtended& b);
  friend TSoftExtended operator-(const TSoftExtended& a, const TSoftExtended& b);
  friend TSoftExtended operator*(const TSoftExtended& a, const TSoftExtended& b);
  friend TSoftExtended operator/(const TSoftExtended& a, const TSoftExtended& b);
  friend TSoftExtended operator-(const TSoftExtended& a) {
    return FromBits(a.significand_, static_cast<std::uint16_t>(a.signExponent_ ^ 0x8000));
  }
  TSoftExtended& operator+=(const TSoftExtended& b) { return *this = *this + b; }
  TSoftExtended& operator-=(const TSoftExtended& b) { return *this = *this - b; }
  TSoftExtended& operator*=(const TSoftExtended& b) { return *this = *this * b; }
  TSoftExtended& operator/=(const TSoftExtended& b) { return *this = *this / b; }

  /// IEEE comparisons: -0 equals +0, NaN is unordered (only != holds).
  friend bool operator==(const TSoftExtended& a, const TSoftExtended& b);
  friend std::partial_ordering operator<=>(const TSoftExtended& a, const TSoftExtended& b);

  /// The nearest whole number, halves to even; NaN gives 0 and values beyond the 64-bit
  /// range saturate.
  std::int64_t RoundToInt() const;
  /// The least whole number not below the value (infinities and NaN as they are).
  TSoftExtended Ceil() const;

  /// The extended value nearest to a decimal number written as an optional '-', digits
  /// with at most one '.', and an optional exponent 'e' with an optional sign (at least one
  /// digit in all; the caller has checked the grammar). Beyond the largest value it gives
  /// an infinity, below the smallest subnormal's half a zero of the number's sign.
  static TSoftExtended ParseDecimal(std::string_view plain);
  /// printf's "%.<digits>Lg" (digits 1 to 21) in the "C" locale: the value rounded to that many
  /// significant digits (ties to even), trailing zeros dropped, an exponent as in "1.5e-07" below
  /// 1e-4 or from 10^digits on; "inf", "-inf", "nan", "-0" as printf writes them.
  std::string GeneralText(int digits) const;
  /// printf's "%.0Lf": the value rounded to a whole number (ties to even), all its digits.
  std::string WholeText() const;

 private:
  static constexpr std::uint64_t kLead = std::uint64_t{1} << 63;

  static constexpr TSoftExtended FromUnsigned(std::uint64_t magnitude, bool negative) {
    if (magnitude == 0) return FromBits(0, negative ? 0x8000 : 0);
    const int shift = std::countl_zero(magnitude);
    return FromBits(magnitude << shift,
                    static_cast<std::uint16_t>((16383 + 63 - shift) | (negative ? 0x8000 : 0)));
  }
  static constexpr TSoftExtended FromInt(std::int64_t value) {
    return FromUnsigned(
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value),
        value < 0);
  }

  std::uint64_t significand_ = 0;
  std::uint16_t signExponent_ = 0;
  // Never read: it gives the value the native type's 16 bytes (and clang's
  // -Wunused-private-field would name it for that).
  [[maybe_unused]] std::uint16_t padding_[3] = {0, 0, 0};
};

#if TRELVASH_NATIVE_EXTENDED

/// The native long double of x86, with TSoftExtended's interface.
class TExtended {
 public:
  constexpr TExtended() = default;
  template <class A>
  requires std::is_arithmetic_v<A>
  constexpr TExtended(A value) : value_(static_cast<long double>(value)) {}  // NOLINT
  constexpr explicit TExtended(long double value, int /*native*/) : value_(value) {}

  static constexpr TExtended FromBits(std::uint64_t significand, std::uint16_t signExponent) {
    struct TBits {
      std::uint64_t significand;
      std::uint16_t signExponent;
      std::uint16_t padding[3];
    };
    return TExtended(std::bit_cast<long double>(TBits{significand, signExponent, {0, 0, 0}}), 0);
  }
  std::uint64_t Significand() const {
    std::uint64_t s;
    std::memcpy(&s, &value_, 8);
    return s;
  }
  std::uint16_t SignExponent() const {
    std::uint16_t e;
    std::memcpy(&e, reinterpret_cast<const unsigned char*>(&value_) + 8, 2);
    return e;
  }
  TSoftExtended Soft() const { return TSoftExtended::FromBits(Significand(), SignExponent()); }

  double ToDouble() const { return static_cast<double>(value_); }
  explicit operator double() const { return static_cast<double>(value_); }
  long double Native() const { return value_; }

  bool IsNaN() const { return value_ != value_; }
  bool IsInf() const { return value_ - value_ != value_ - value_ && value_ == value_; }
  bool IsFinite() const { return value_ - value_ == 0; }
  bool SignBit() const { return (SignExponent() & 0x8000) != 0; }

  friend TExtended operator+(TExtended a, TExtended b) { return TExtended(a.value_ + b.value_, 0); }
  friend TExtended operator-(TExtended a, TExtended b) { return TExtended(a.value_ - b.value_, 0); }
  friend TExtended operator*(TExtended a, TExtended b) { return TExtended(a.value_ * b.value_, 0); }
  friend TExtended operator/(TExtended a, TExtended b) { return TExtended(a.value_ / b.value_, 0); }
  friend TExtended operator-(TExtended a) { return TExtended(-a.value_, 0); }
  TExtended& operator+=(TExtended b) {
    value_ += b.value_;
    return *this;
  }
  TExtended& operator-=(TExtended b) {
    value_ -= b.value_;
    return *this;
  }
  TExtended& operator*=(TExtended b) {
    value_ *= b.value_;
    return *this;
  }
  TExtended& operator/=(TExtended b) {
    value_ /= b.value_;
    return *this;
  }
  // Each comparison its own x87 compare, as on the bare long double.
  friend bool operator==(TExtended a, TExtended b) { return a.value_ == b.value_; }
  friend bool operator<(TExtended a, TExtended b) { return a.value_ < b.value_; }
  friend bool operator<=(TExtended a, TExtended b) { return a.value_ <= b.value_; }
  friend bool operator>(TExtended a, TExtended b) { return a.value_ > b.value_; }
  friend bool operator>=(TExtended a, TExtended b) { return a.value_ >= b.value_; }
  friend std::partial_ordering operator<=>(TExtended a, TExtended b) {
    return a.value_ <=> b.value_;
  }

  std::int64_t RoundToInt() const {
    if (value_ != value_) return 0;
    // 2^63 is exact in extended precision; anything at or beyond it saturates.
    constexpr long double kLimit = 9223372036854775808.0L;
    if (value_ >= kLimit) return INT64_MAX;
    if (value_ < -kLimit) return INT64_MIN;
    // rint rounds in the current rounding mode, which nothing here ever changes from the
    // default round-to-nearest-even; it is a single x87 instruction.
    const long double r = __builtin_rintl(value_);
    if (r >= kLimit) return INT64_MAX;
    return static_cast<std::int64_t>(r);
  }
  TExtended Ceil() const;
  static TExtended ParseDecimal(std::string_view plain);
  std::string GeneralText(int digits) const { return Soft().GeneralText(digits); }
  std::string WholeText() const { return Soft().WholeText(); }

 private:
  long double value_ = 0;
};

#else

using TExtended = TSoftExtended;

#endif

static_assert(sizeof(TExtended) == 16);

/// Whether TExtended is the processor's own long double (else the software one).
inline constexpr bool kNativeExtended = TRELVASH_NATIVE_EXTENDED != 0;

}  // namespace trelvash
