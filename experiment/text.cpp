/*
 * Builds each text form in a fresh string and keeps no state between calls, so the functions can
 * be called in any order. ShellCommand passes the program and each argument through ShellWord, so
 * an argument with spaces stays one word; the others stand alone.
 */
#include "experiment/text.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace trelvash::sweep {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string ShellWord(std::string_view text) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
  };
  // The empty word must be quoted, or it would vanish from the command line.
  bool safe = !text.empty();
  for (const char c : text) safe = safe && plain(c);
  if (safe) return std::string(text);
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Ends the quoted part, adds an escaped quote and opens the next part: it's becomes
      // 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string ShellCommand(std::string_view program, std::span<const std::string> args) {
  std::string out = ShellWord(program);
  for (const std::string& arg : args) {
    out += ' ';
    out += ShellWord(arg);
  }
  return out;
}

std::string PlainDecimal(double value) {
  // The longest plain form of a double is a little over 1,100 characters (the smallest
  // subnormal); shares and rates stay far below that.
  char text[1200];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "nan";
  // to_chars writes no terminating NUL, so result.ptr marks the end.
  return std::string(text, result.ptr);
}

std::string TextHash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would otherwise sign-extend and change the hash's
    // upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

}  // namespace trelvash::sweep
