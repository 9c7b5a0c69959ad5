// Number conversions of the run-time layer: rounding, integer and decimal text.
//
// Every real-to-integer conversion of the model goes through Round, and every text the user
// can type or a caller can pass goes through StrToInt / StrToFloat, which either give a value
// or throw EConvertError with the message the window shows.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/extended.h"

namespace trelvash {

/// A text that is not a number of the expected kind.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
/// -0.5 -> 0), on extended precision. NaN gives 0; values beyond the 64-bit range saturate.
inline std::int64_t Round(TExtended x) {
  return x.RoundToInt();
}

/// Reads a 32-bit signed integer: optional leading blanks, an optional sign, then decimal
/// digits, or hexadecimal digits after a `$`, `x`, `X`, `0x` or `0X` prefix, and nothing
/// after them. Anything else, or a value outside the 32-bit signed range, throws
/// EConvertError("'<text>' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);

/// Decimal digits with a leading '-' for negative values.
std::string IntToStr(std::int64_t value);

/// General format: at most 15 significant digits, no trailing zeros, no separator for whole
/// numbers, scientific notation ("1.5E-7") only for very small or very large magnitudes.
std::string FloatToStr(TExtended value, char decimalSeparator = '.');

/// Reads a decimal number into extended precision, correctly rounded (the extended value
/// nearest to the decimal). Grammar: optional leading and trailing blanks, an optional sign,
/// digits with at most one `decimalSeparator` (at least one digit in all), and an optional
/// exponent `E`/`e` with optional sign and digits. Anything else, or an overflow, throws
/// EConvertError("'<text>' is not a valid floating point value").
TExtended StrToFloat(std::string_view text, char decimalSeparator = '.');

}  // namespace trelvash
