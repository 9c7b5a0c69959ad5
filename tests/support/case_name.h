// Names for the rows of a table of cases, so that a failure names its case
// (`Table/IntegerOptions.AcceptOrRefuse/cell_size_Minus3`) rather than its index.
//
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::Values(...), testing_support::ByCase());
//
// names each row by its `name` member, or, for a row that is a text, a number or a list of
// texts, by the row itself. GoogleTest refuses two rows of one table with the same name
// when the program starts (and so the build, which lists the tests), so a repeated row, or
// two rows whose names only differ in what the names cannot hold, is an error, not a test
// run twice.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace trelvash::testing_support {

/// `text` as a test's name, which may hold letters, digits and underscores only: letters and
/// digits stay; a space, an underscore and a hyphen between two letters become an
/// underscore; a leading "--" before a letter (an option's) goes; every other character
/// is spelled out ("-5" is "Minus5", "0.5" is "0Dot5", " 5" is "_5"), so that texts that
/// differ in their signs and points keep different names. The empty text is "Empty"; a
/// text longer than 40 characters is named by its first 32 and its length
/// ("1" and 300 zeros: "10000000000000000000000000000000_301Chars").
inline std::string CaseName(std::string_view text) {
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty()) return "Empty";
  if (text.size() > 2 && text.substr(0, 2) == "--" && is_letter(text[2])) text.remove_prefix(2);
  std::string suffix;
  if (text.size() > 40) {
    suffix = std::string("_").append(std::to_string(text.size())).append("Chars");
    text = text.substr(0, 32);
  }
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_letter(c) || is_digit(c)) {
      name += c;
      continue;
    }
    if (c == '-' && i > 0 && i + 1 < text.size() && is_letter(text[i - 1]) &&
        is_letter(text[i + 1])) {
      name += '_';
      continue;
    }
    if (c == ' ' || c == '_') {
      name += '_';
      continue;
    }
    static constexpr std::pair<char, const char*> kSpelled[] = {
        {'-', "Minus"},       {'+', "Plus"},      {'.', "Dot"},        {',', "Comma"},
        {':', "Colon"},       {';', "Semicolon"}, {'=', "Eq"},         {'$', "Dollar"},
        {'^', "Caret"},       {'/', "Slash"},     {'\\', "Backslash"}, {'"', "Quote"},
        {'\'', "Apostrophe"}, {'#', "Hash"},      {'%', "Percent"},    {'*', "Star"},
        {'&', "Amp"},         {'!', "Bang"},      {'?', "Query"},      {'@', "At"},
        {'~', "Tilde"},       {'|', "Bar"},       {'<', "Lt"},         {'>', "Gt"},
        {'(', "Open"},        {'[', "Open"},      {'{', "Open"},       {')', "Close"},
        {']', "Close"},       {'}', "Close"},     {'\n', "Newline"},   {'\r', "Return"},
        {'\t', "Tab"},        {'\0', "Nul"}};
    const char* spelled = nullptr;
    for (const auto& [character, word] : kSpelled) {
      if (character == c) spelled = word;
    }
    if (spelled != nullptr) {
      name += spelled;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "X%02X", static_cast<unsigned char>(c));
      name += hex;
    }
  }
  return name + suffix;
}

/// The parts' names (as above) joined by underscores: ("--agents", "-5") is "agents_Minus5".
inline std::string JoinedCaseName(std::initializer_list<std::string_view> parts) {
  std::string name;
  for (const std::string_view part : parts) {
    if (!name.empty()) name += '_';
    name += CaseName(part);
  }
  return name.empty() ? "Empty" : name;
}

/// The name of a row: its `name` member, or the row itself when it is a text, an integer
/// (not a flag: name a table of flags by what they mean) or a list of texts (each part named
/// as above, joined by underscores).
template <class T>
std::string CaseNameOf(const T& row) {
  if constexpr (requires { row.name; }) {
    return CaseName(row.name);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return CaseName(std::string_view(row));
  } else if constexpr (std::integral<T>) {
    static_assert(!std::same_as<T, bool>, "name a flag by what it means");
    return CaseName(std::to_string(row));
  } else {
    std::string name;
    for (const auto& part : row) {
      if (!name.empty()) name += '_';
      name += CaseName(std::string_view(part));
    }
    return name.empty() ? "Empty" : name;
  }
}

/// The name generator for INSTANTIATE_TEST_SUITE_P: each row named by CaseNameOf.
struct ByCase {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return CaseNameOf(info.param);
  }
};

}  // namespace trelvash::testing_support
