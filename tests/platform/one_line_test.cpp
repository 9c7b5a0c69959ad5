// Text quoted in a one-line message: control characters escaped, and a very long text shown
// by its beginning and its end, never split inside a character.
#include <gtest/gtest.h>

#include <string>

#include "platform/one_line.h"

namespace trelvash {
namespace {

// Runs a table of texts through ShownOnOneLine and QuotedOnOneLine and compares the results with
// the exact text expected. A row holds the input, the style and the shown form without quotes; the
// single test body adds the quotes for the second function, so one row checks both. The rows pin
// the default limit at 200 bytes: 200 come back whole, while 201 become the first 100, three dots
// and the last 100.
struct TShownCase {
  const char* name;
  std::string text;
  // An empty {} in a row leaves every style field at its default; a designated initialiser changes
  // just the fields it names.
  TOneLineStyle style;
  std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TShownCase. A failure then prints the row's name instead of the raw bytes of the struct.
void PrintTo(const TShownCase& c, std::ostream* os) {
  *os << c.name;
}

class Shown : public testing::TestWithParam<TShownCase> {};

TEST_P(Shown, AsTheStyleAsks) {
  EXPECT_EQ(ShownOnOneLine(GetParam().text, GetParam().style), GetParam().shown);
  // The quotes are added after shortening and do not count towards the limit: 200 bytes of 'x'
  // give 202 with their quotes.
  EXPECT_EQ(QuotedOnOneLine(GetParam().text, GetParam().style), "'" + GetParam().shown + "'");
}

// "é" is two bytes (C3 A9); 99 ASCII bytes put one across the cut after byte 100.
const std::string kAcross = std::string(99, 'a') + "\xC3\xA9" + std::string(150, 'b');

// Limits count bytes of the input, before escaping. kAcross has 99 + 2 + 150 = 251 bytes, so a cut
// after byte 100 would part C3 from A9; the beginning shrinks to 99 and the character is dropped.
// At the other end the last 100 bytes would start at A9, so the end shrinks to 99. With
// escapeNonAscii a cut may fall between the two: 39 + 1 = 40 bytes keeps C3 alone, shown as an
// escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Shown,
    testing::Values(
        TShownCase{"Plain", "out.png", {}, "out.png"},
        TShownCase{"ControlCharacters", "a\nb\tc\x7F", {}, "a\\x0Ab\\x09c\\x7F"},
        TShownCase{"Utf8KeptAsItIs", "caf\xC3\xA9", {}, "caf\xC3\xA9"},
        TShownCase{"Utf8Escaped", "caf\xC3\xA9", {.escapeNonAscii = true}, "caf\\xC3\\xA9"},
        TShownCase{"TwoHundredBytesWhole", std::string(200, 'x'), {}, std::string(200, 'x')},
        TShownCase{"LongerByItsBeginningAndItsEnd",
                   std::string(100, 'a') + "c" + std::string(100, 'b'),
                   {},
                   std::string(100, 'a') + "..." + std::string(100, 'b')},
        TShownCase{"ALongPathKeepsItsName",
                   "/" + std::string(300, 'd') + "/frame-000005.png",
                   {},
                   "/" + std::string(99, 'd') + "..." + std::string(83, 'd') + "/frame-000005.png"},
        TShownCase{"ACutNeverSplitsACharacter",
                   kAcross,
                   {},
                   std::string(99, 'a') + "..." + std::string(100, 'b')},
        TShownCase{"ACutAtTheEndMovesPastACharacter",
                   std::string(150, 'a') + "\xC3\xA9" + std::string(99, 'b'),
                   {},
                   std::string(100, 'a') + "..." + std::string(99, 'b')},
        TShownCase{"ControlCharactersOfTheKeptPartsEscaped",
                   "\n" + std::string(300, 'x') + "\n",
                   {},
                   "\\x0A" + std::string(99, 'x') + "..." + std::string(99, 'x') + "\\x0A"},
        TShownCase{"OnlyTheBeginningWhenAsked",
                   std::string(50, 'k'),
                   {.escapeNonAscii = true, .maxBytes = 40},
                   std::string(40, 'k') + "..."},
        TShownCase{"TheBeginningCutWinsOverTheTwoEnds",
                   std::string(300, 'k'),
                   {.maxBytes = 40},
                   std::string(40, 'k') + "..."},
        TShownCase{"EscapedBytesAreCutAsBytes",
                   std::string(39, 'k') + "\xC3\xA9" + "tail",
                   {.escapeNonAscii = true, .maxBytes = 40},
                   std::string(39, 'k') + "\\xC3..."},
        TShownCase{"NeverShortenedWhenAsked",
                   std::string(5000, 'z'),
                   {.bothEndsPast = std::string::npos},
                   std::string(5000, 'z')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvash
