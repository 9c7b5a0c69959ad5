// The text forms the experiment tables use: CSV fields, words of a POSIX shell command line,
// and decimals written the same way on every machine and in every locale.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trelvash::sweep {

/// A CSV field: as it is, or in double quotes (inner quotes doubled) when it holds a comma,
/// a double quote, a line break or a carriage return.
std::string CsvField(std::string_view text);

/// One word of a POSIX shell command line: as it is when it holds only letters, digits and
/// `%+,-./:=@_`, otherwise in single quotes (an inner single quote written '\''); the empty
/// word is ''.
std::string ShellWord(std::string_view text);

/// `program` and `args` as one shell command line, the words separated by single spaces.
std::string ShellCommand(std::string_view program, std::span<const std::string> args);

/// The shortest decimal in plain notation (no exponent, '.' as the point) that reads back as
/// exactly `value`: 0.13, 1, 0.6, 0.0002. Not for NaN or infinities.
std::string PlainDecimal(double value);

/// FNV-1a, 64 bits, as 16 lowercase hexadecimal digits: a name for a text's exact bytes.
std::string TextHash(std::string_view text);

}  // namespace trelvash::sweep
