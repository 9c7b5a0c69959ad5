// Number conversions of the run-time layer: rounding, integer and decimal text.
//
// Every real-to-integer conversion of the model goes through Round, and every text the user
// can type or a caller can pass goes through StrToInt / StrToFloat, which either give a value
// or throw EConvertError with the message the window shows.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

// Round and the model's arithmetic work in the 80-bit extended format; the build refuses
// other compilers with a longer message (cmake/Portability.cmake).
// TRELVASH_QUAD_LONG_DOUBLE_FOR_NOW: the cross builds (scripts/cross.sh) build with the
// platform's quad long double until the model has an extended type of its own; a few results
// may then differ from x86.
#ifndef TRELVASH_QUAD_LONG_DOUBLE_FOR_NOW
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must have a 64-bit significand (80-bit extended precision)");
#endif

namespace trelvash {

/// A text that is not a number of the expected kind.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
/// -0.5 -> 0), on extended precision. NaN gives 0; values beyond the 64-bit range saturate.
std::int64_t Round(long double x);

/// Reads a 32-bit signed integer: optional leading blanks, an optional sign, then decimal
/// digits, or hexadecimal digits after a `$`, `x`, `X`, `0x` or `0X` prefix, and nothing
/// after them. Anything else, or a value outside the 32-bit signed range, throws
/// EConvertError("'<text>' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);

/// Decimal digits with a leading '-' for negative values.
std::string IntToStr(std::int64_t value);

/// General format: at most 15 significant digits, no trailing zeros, no separator for whole
/// numbers, scientific notation ("1.5E-7") only for very small or very large magnitudes.
std::string FloatToStr(long double value, char decimalSeparator = '.');

/// Reads a decimal number into extended precision, correctly rounded (the extended value
/// nearest to the decimal). Grammar: optional leading and trailing blanks, an optional sign,
/// digits with at most one `decimalSeparator` (at least one digit in all), and an optional
/// exponent `E`/`e` with optional sign and digits. Anything else, or an overflow, throws
/// EConvertError("'<text>' is not a valid floating point value").
long double StrToFloat(std::string_view text, char decimalSeparator = '.');

}  // namespace trelvash
