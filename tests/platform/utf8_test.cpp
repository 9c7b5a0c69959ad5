// UTF-8 as our readers take it: well-formed characters of one to four bytes pass; overlong
// forms, surrogates, values beyond U+10FFFF, stray continuation bytes and characters cut off
// are refused at their first byte.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/case_name.h"

namespace trelvash {
namespace {

struct TUtf8Case {
  std::string name;
  std::string text;
  std::size_t first;  ///< the first byte refused; npos: none
};

void PrintTo(const TUtf8Case& c, std::ostream* os) {
  *os << c.name;
}

constexpr std::size_t kNone = std::string_view::npos;

class Utf8 : public ::testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8, RefusesTheFirstByteThatIsNoCharacter) {
  EXPECT_EQ(FirstInvalidUtf8(GetParam().text), GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8,
    ::testing::Values(TUtf8Case{"empty", "", kNone}, TUtf8Case{"ascii", "abc\x7F", kNone},
                      TUtf8Case{"two bytes", "a\xC2\x80\xDF\xBF", kNone},
                      TUtf8Case{"three bytes", "\xE0\xA0\x80\xEF\xBF\xBF", kNone},
                      TUtf8Case{"below the surrogates", "\xED\x9F\xBF", kNone},
                      TUtf8Case{"four bytes", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", kNone},
                      TUtf8Case{"byte order mark", "\xEF\xBB\xBF{", kNone},
                      TUtf8Case{"continuation alone", "ab\x80", 2},
                      TUtf8Case{"overlong two", "a\xC0\xAF", 1},
                      TUtf8Case{"overlong two at C1", "\xC1\xBF", 0},
                      TUtf8Case{"overlong three", "\xE0\x9F\xBF", 0},
                      TUtf8Case{"overlong four", "\xF0\x8F\xBF\xBF", 0},
                      TUtf8Case{"surrogate", "x\xED\xA0\x80", 1},
                      TUtf8Case{"beyond 10FFFF", "\xF4\x90\x80\x80", 0},
                      TUtf8Case{"lead F5", "\xF5\x80\x80\x80", 0}, TUtf8Case{"lead FF", "\xFF", 0},
                      TUtf8Case{"cut off", "ab\xE2\x82", 2},
                      TUtf8Case{"cut off by ascii", "\xE2\x82z", 0},
                      TUtf8Case{"latin 1", "caf\xE9", 3}),
    testing_support::ByCase());

}  // namespace
}  // namespace trelvash
