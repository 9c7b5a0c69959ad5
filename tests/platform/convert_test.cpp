// Rounding and the number texts: Round, StrToInt, IntToStr, FloatToStr and StrToFloat.
#include "platform/convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace trelvash {
namespace {

// These limits are both ordinary inputs and the values at which Round saturates.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// ---------------------------------------------------------------------------------------------
// Round

struct RoundCase {
  // The input is kept as a long double so that the table can hold values a double cannot
  // represent.
  const char* name;
  long double x;
  std::int64_t expected;
};

void PrintTo(const RoundCase& c, std::ostream* os) {
  *os << c.name;
}

class RoundTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTest, GivesNearestWholeNumberHalvesToEven) {
  EXPECT_EQ(Round(GetParam().x), GetParam().expected);
}

// One unit in the last place of an extended value in [2, 4) is 2^-62; such offsets vanish
// when the value is narrowed to a double, so these cases fail if Round loses precision.
const long double kUlpAt2 = std::ldexp(1.0L, -62);
// The spacing of extended values doubles at each power of two, so from 4 on one unit is 2^-61.
// With the 64-bit significand assumed here the spacing is 0.5 at 2^62, so halves still exist
// there, and 1 at 2^63.
const long double kUlpAt4 = std::ldexp(1.0L, -61);
const long double kTwoTo62 = std::ldexp(1.0L, 62);
const long double kTwoTo63 = std::ldexp(1.0L, 63);

// A tie goes to the even neighbour: 2.5 gives 2, but 3.5 gives 4. Rounding halves up or away from
// zero would fail at 0.5, 2.5 and 4.5, and the negative cases show that the rule is the same on
// both sides of zero.
INSTANTIATE_TEST_SUITE_P(Halves, RoundTest,
                         ::testing::Values(RoundCase{"0.5", 0.5L, 0}, RoundCase{"1.5", 1.5L, 2},
                                           RoundCase{"2.5", 2.5L, 2}, RoundCase{"3.5", 3.5L, 4},
                                           RoundCase{"4.5", 4.5L, 4}, RoundCase{"-0.5", -0.5L, 0},
                                           RoundCase{"-1.5", -1.5L, -2},
                                           RoundCase{"-2.5", -2.5L, -2},
                                           RoundCase{"-3.5", -3.5L, -4},
                                           RoundCase{"1e6+0.5", 1000000.5L, 1000000},
                                           RoundCase{"1e6+1.5", 1000001.5L, 1000002}),
                         testing_support::ByCase());

// Expressions are used as well as literals: 7.0L / 2 is 3.5 and gives 4, 5.0L / 2 is 2.5 and gives
// 2, and (13.0L / 100) * 10 is about 1.3 and gives 1.
INSTANTIATE_TEST_SUITE_P(Ordinary, RoundTest,
                         ::testing::Values(RoundCase{"0", 0.0L, 0}, RoundCase{"-0", -0.0L, 0},
                                           RoundCase{"0.49", 0.49L, 0}, RoundCase{"0.51", 0.51L, 1},
                                           RoundCase{"1.3", 1.3L, 1}, RoundCase{"-1.3", -1.3L, -1},
                                           RoundCase{"-1.7", -1.7L, -2}, RoundCase{"3.7", 3.7L, 4},
                                           RoundCase{"7/2 cell", 7.0L / 2, 4},
                                           RoundCase{"5/2 cell", 5.0L / 2, 2},
                                           RoundCase{"rate 0.13*10", (13.0L / 100) * 10, 1},
                                           RoundCase{"1e-30", 1e-30L, 0},
                                           RoundCase{"-1e-30", -1e-30L, 0}),
                         testing_support::ByCase());

// The offsets here are smaller than a double can hold next to these values. Narrowed, 2.5 + 2^-62
// would become the tie 2.5 and give 2 instead of 3, and 3.5 - 2^-62 would become 3.5 and give 4
// instead of 3. At 2^62 + 1.5 the neighbours end in ...905 and ...906, and the even one wins.
INSTANTIATE_TEST_SUITE_P(
    ExtendedOnly, RoundTest,
    ::testing::Values(
        RoundCase{"2.5+ulp", 2.5L + kUlpAt2, 3}, RoundCase{"2.5-ulp", 2.5L - kUlpAt2, 2},
        RoundCase{"3.5-ulp", 3.5L - kUlpAt2, 3}, RoundCase{"-2.5-ulp", -2.5L - kUlpAt2, -3},
        RoundCase{"0.5+tiny", 0.5L + std::ldexp(1.0L, -64), 1},
        RoundCase{"0.5-tiny", 0.5L - std::ldexp(1.0L, -65), 0},
        RoundCase{"4.5+ulp", 4.5L + kUlpAt4, 5},
        RoundCase{"2^62+0.5", kTwoTo62 + 0.5L, 4611686018427387904},
        RoundCase{"2^62+1.5", kTwoTo62 + 1.5L, 4611686018427387906},
        RoundCase{"2^63-1", kTwoTo63 - 1, kInt64Max}, RoundCase{"-2^63", -kTwoTo63, kInt64Min}),
    testing_support::ByCase());

// Converting an out-of-range floating value to an integer is undefined in C++, so Round has to
// give defined results here: the nearest int64 limit, and 0 for NaN of either sign. 2^63 is the
// first value too large; -2^63 still fits exactly, so on the low side the first one is -2^63 - 1.
INSTANTIATE_TEST_SUITE_P(
    Saturation, RoundTest,
    ::testing::Values(RoundCase{"2^63", kTwoTo63, kInt64Max}, RoundCase{"1e19", 1e19L, kInt64Max},
                      RoundCase{"1e300", 1e300L, kInt64Max},
                      RoundCase{"1e4000", 1e4000L, kInt64Max},
                      RoundCase{"-2^63-1", -kTwoTo63 - 1, kInt64Min},
                      RoundCase{"-1e4000", -1e4000L, kInt64Min},
                      RoundCase{"+inf", std::numeric_limits<long double>::infinity(), kInt64Max},
                      RoundCase{"-inf", -std::numeric_limits<long double>::infinity(), kInt64Min},
                      RoundCase{"nan", std::numeric_limits<long double>::quiet_NaN(), 0},
                      RoundCase{"-nan", -std::numeric_limits<long double>::quiet_NaN(), 0}),
    testing_support::ByCase());

// ---------------------------------------------------------------------------------------------
// StrToInt and IntToStr

struct IntCase {
  std::string text;
  std::int32_t expected;
};

// The quotes make leading spaces in a text visible in failure messages.
void PrintTo(const IntCase& c, std::ostream* os) {
  *os << '\'' << c.text << '\'';
}

class StrToIntAccepts : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntAccepts, GivesValue) {
  EXPECT_EQ(StrToInt(GetParam().text), GetParam().expected);
}

// Leading spaces, one sign and any number of leading zeros are accepted. Zeros do not mean octal,
// so "-0010" is -10, and 300 of them show that length alone is no overflow. The magnitude
// 2147483648 is valid only with a minus sign, so the range check has to know the sign.
INSTANTIATE_TEST_SUITE_P(
    Decimal, StrToIntAccepts,
    ::testing::Values(IntCase{"0", 0}, IntCase{"7", 7}, IntCase{"175", 175}, IntCase{"+7", 7},
                      IntCase{"-7", -7}, IntCase{"-0", 0}, IntCase{"+0", 0}, IntCase{" 42", 42},
                      IntCase{"     -5", -5}, IntCase{"  +10", 10}, IntCase{"007", 7},
                      IntCase{"-0010", -10}, IntCase{std::string(300, '0') + "12", 12},
                      IntCase{"2147483647", kInt32Max}, IntCase{"-2147483648", kInt32Min},
                      IntCase{"+2147483647", kInt32Max},
                      IntCase{"0000000000002147483647", kInt32Max}),
    [](const auto& info) { return testing_support::CaseName(info.param.text); });

// The prefixes are $, x, X, 0x and 0X, digits may be in either case, and a sign goes before the
// prefix: "0x1A" is 1 * 16 + 10 = 26 and "-$10" is -16. As in decimal, 80000000 is accepted only
// when negated.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, StrToIntAccepts,
    ::testing::Values(IntCase{"$FF", 255}, IntCase{"$ff", 255}, IntCase{"xA", 10},
                      IntCase{"Xa", 10}, IntCase{"0x1A", 26}, IntCase{"0X1a", 26},
                      IntCase{"0x0", 0}, IntCase{"$0", 0}, IntCase{"-$10", -16},
                      IntCase{"+$10", 16}, IntCase{"-0x10", -16}, IntCase{"+x7", 7},
                      IntCase{"  $1f", 31}, IntCase{"  -0XFF", -255},
                      IntCase{"$0000000000000000000001", 1}, IntCase{"$7FFFFFFF", kInt32Max},
                      IntCase{"0x7fffffff", kInt32Max}, IntCase{"-$80000000", kInt32Min},
                      IntCase{"-0x80000000", kInt32Min}, IntCase{"-X80000000", kInt32Min}),
    [](const auto& info) { return testing_support::CaseName(info.param.text); });

class StrToIntRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(StrToIntRejects, ThrowsWithTheTextInTheMessage) {
  const std::string& text = GetParam();
  try {
    const std::int32_t value = StrToInt(text);
    // Reached only when StrToInt returned instead of throwing; the value is reported to help find
    // out how the text was read.
    ADD_FAILURE() << "accepted as " << value;
  } catch (const EConvertError& e) {
    // The message must quote the text unchanged, with its spaces, and not a trimmed copy.
    EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
  }
}

// Spaces are allowed in front but not behind or between sign, prefix and digits, and tabs and line
// breaks do not count as spaces. A prefix needs at least one digit, may appear once and cannot be
// followed by a sign. Hexadecimal letters without a prefix, such as "ff", are rejected.
INSTANTIATE_TEST_SUITE_P(Malformed, StrToIntRejects,
                         ::testing::Values("", " ", "     ", "+", "-", " -", "$", "x", "X", "0x",
                                           "0X", "-$", "+0x", "42 ", "4 2", "- 5", "+ 5", "$ 5",
                                           "0x 5", "42a", "a42", "ff", "$FG", "0xg", "0xx5", "$0x5",
                                           "$$5", "--5", "+-5", "-+5", "$-5", "0x-5", "1.0", "1.",
                                           ".5", "1,0", "1e3", "\t42", "42\t", "\n42", "42\n",
                                           "\xd9\xa1", "0b1", "5-"),
                         testing_support::ByCase());

// Values outside int32 raise the same error as malformed text and do not wrap: 4294967296 is 2^32
// and would become 0, and $FFFFFFFF would become -1. The texts of hundreds of digits would
// overflow a 64-bit running total too, so the range has to be checked while digits are still being
// read.
INSTANTIATE_TEST_SUITE_P(OutOfRange, StrToIntRejects,
                         ::testing::Values("2147483648", "+2147483648", "-2147483649", "$80000000",
                                           "0x80000000", "-$80000001", "$FFFFFFFF", "4294967296",
                                           "$100000000", "99999999999999999999999999999",
                                           "-99999999999999999999999999999", std::string(400, '9'),
                                           "$" + std::string(400, 'F'),
                                           "1" + std::string(300, '0')),
                         testing_support::ByCase());

TEST(StrToInt, NulInsideTheTextIsRejected) {
  // The length 3 is given explicitly, because a string built from the bare literal would stop at
  // the NUL and hold the valid text "42".
  EXPECT_THROW(StrToInt(std::string("42\0", 3)), EConvertError);
  // The literal is split in two because "\042" would be read as a single octal escape instead of a
  // NUL followed by 42.
  EXPECT_THROW(StrToInt(std::string("\0"
                                    "42",
                                    3)),
               EConvertError);
}

TEST(StrToInt, ErrorIsARuntimeError) {
  // The window's error report catches std::exception; the conversion error must be one.
  EXPECT_THROW(StrToInt("x"), std::runtime_error);
}

TEST(IntToStr, WritesDecimalDigitsWithMinusSign) {
  // The lowest int64 is the critical entry: its magnitude is one more than the highest int64, so
  // it cannot be written by negating it first.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {100, "100"},
      {kInt32Max, "2147483647"},
      {kInt32Min, "-2147483648"},
      {kInt64Max, "9223372036854775807"},
      {kInt64Min, "-9223372036854775808"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(IntToStr(value), text) << value;
}

TEST(IntToStr, ReadsBackThroughStrToInt) {
  // IntToStr takes an int64 but StrToInt returns an int32, so the round trip holds only for the
  // int32 range, tested here up to both ends.
  for (const std::int32_t v : {kInt32Min, kInt32Min + 1, -1, 0, 1, 10, kInt32Max - 1, kInt32Max}) {
    EXPECT_EQ(StrToInt(IntToStr(v)), v);
  }
}

// ---------------------------------------------------------------------------------------------
// FloatToStr and StrToFloat

// The text a rate p / 100 must print as, spelt out digit by digit: "0", "0.01" .. "0.99", "1".
std::string RateText(int p, char separator) {
  // Valid for p from 0 to 100. The two ends are handled first because they have no decimals, and
  // because 100 / 10 would not be a single digit below.
  if (p == 0) return "0";
  if (p == 100) return "1";
  std::string decimals{static_cast<char>('0' + p / 10), static_cast<char>('0' + p % 10)};
  // Drops one trailing zero: p = 10 gives "10", then "1", and so "0.1", while p = 5 gives "05" and
  // stays "0.05". Both digits cannot be zero, since p = 0 has already returned.
  if (decimals[1] == '0') decimals.pop_back();
  return std::string("0") + separator + decimals;
}

TEST(FloatToStr, RateLabelsArePlainDecimals) {
  for (int p = 0; p <= 100; ++p) {
    const long double rate = static_cast<long double>(p) / 100.0L;
    // Called without a separator, so this also checks that the default is a point.
    EXPECT_EQ(FloatToStr(rate), RateText(p, '.')) << "p = " << p;
    EXPECT_EQ(FloatToStr(rate, ','), RateText(p, ',')) << "p = " << p;
  }
  // The window's defaults and the cases a user sees most.
  EXPECT_EQ(FloatToStr(13.0L / 100), "0.13");
  EXPECT_EQ(FloatToStr(5.0L / 100), "0.05");
  EXPECT_EQ(FloatToStr(10.0L / 100), "0.1");
  EXPECT_EQ(FloatToStr(50.0L / 100), "0.5");
}

TEST(StrToFloat, RateLabelsReadBackAsTheNearestExtendedValue) {
  // p / 100.0L is a correctly rounded division, so it is the extended value nearest to p/100.
  for (int p = 0; p <= 100; ++p) {
    const long double rate = static_cast<long double>(p) / 100.0L;
    // The exact round trip works because a rate has at most two decimals, so its text is complete.
    // It does not hold for each value: 1/3 is cut to fifteen digits and would read back slightly
    // different.
    EXPECT_EQ(StrToFloat(FloatToStr(rate)), rate) << "p = " << p;
    EXPECT_EQ(StrToFloat(FloatToStr(rate, ','), ','), rate) << "p = " << p;
    EXPECT_EQ(StrToFloat(RateText(p, '.')), rate) << "p = " << p;
  }
  // The compiler rounds decimal literals correctly too: a second, independent witness.
  EXPECT_EQ(StrToFloat("0.13"), 0.13L);
  EXPECT_EQ(StrToFloat("0.01"), 0.01L);
  EXPECT_EQ(StrToFloat("0.07"), 0.07L);
  // And it is not merely the double nearest to the decimal.
  EXPECT_NE(StrToFloat("0.13"), static_cast<long double>(0.13));
}

struct FormatCase {
  long double value;
  const char* text;
  const char* name = nullptr;  ///< the case's name where the text alone does not tell it
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.text;
}

// Names must be unique within a suite, but the texts are not: 0.0 and -0.0 both print as "0", and
// two Scientific cases print as "1E15". Such a case sets its own name, and the others use their
// text.
std::string FormatCaseName(const ::testing::TestParamInfo<FormatCase>& info) {
  return testing_support::CaseName(info.param.name ? info.param.name : info.param.text);
}

class FloatToStrFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FloatToStrFormats, GeneralFormat) {
  EXPECT_EQ(FloatToStr(GetParam().value), GetParam().text);
}

// Up to fifteen digits before the separator, whole numbers are written out in full and without a
// separator. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(WholeNumbers, FloatToStrFormats,
                         ::testing::Values(FormatCase{0.0L, "0"},
                                           FormatCase{-0.0L, "0", "MinusZero"},
                                           FormatCase{3.0L, "3"}, FormatCase{100.0L, "100"},
                                           FormatCase{-5.0L, "-5"},
                                           FormatCase{123456789012345.0L, "123456789012345"},
                                           FormatCase{-100000000000000.0L, "-100000000000000"}),
                         FormatCaseName);

INSTANTIATE_TEST_SUITE_P(
    Fractions, FloatToStrFormats,
    ::testing::Values(FormatCase{0.5L, "0.5"}, FormatCase{-0.5L, "-0.5"},
                      FormatCase{123.456L, "123.456"}, FormatCase{0.0001L, "0.0001"},
                      FormatCase{1.0L / 3, "0.333333333333333"},
                      FormatCase{2.0L / 3, "0.666666666666667"}, FormatCase{0.1L + 0.2L, "0.3"},
                      FormatCase{1.0L + 1e-15L, "1"}, FormatCase{99999.5L, "99999.5"}),
    FormatCaseName);

// The exponent has no plus sign and no padding zeros. 999999999999999.5 has fifteen digits before
// the point, but rounding to fifteen digits carries it to 10^15, so the choice between plain and
// scientific must be made after rounding. 1e4000 and 1e-4000 lie outside the range of a double.
INSTANTIATE_TEST_SUITE_P(
    Scientific, FloatToStrFormats,
    ::testing::Values(FormatCase{0.00001L, "1E-5"}, FormatCase{1.5e-7L, "1.5E-7"},
                      FormatCase{-2.5e-10L, "-2.5E-10"}, FormatCase{1e-100L, "1E-100"},
                      FormatCase{1e15L, "1E15"}, FormatCase{1.5e20L, "1.5E20"},
                      FormatCase{-1e100L, "-1E100"}, FormatCase{1e4000L, "1E4000"},
                      FormatCase{1e-4000L, "1E-4000"},
                      FormatCase{999999999999999.5L, "1E15", "RoundsUpTo1E15"}),
    FormatCaseName);

INSTANTIATE_TEST_SUITE_P(
    NotFinite, FloatToStrFormats,
    ::testing::Values(FormatCase{std::numeric_limits<long double>::infinity(), "INF"},
                      FormatCase{-std::numeric_limits<long double>::infinity(), "-INF"},
                      FormatCase{std::numeric_limits<long double>::quiet_NaN(), "NAN"}),
    FormatCaseName);

// The separator appears in scientific texts as well, and not at all in whole numbers.
TEST(FloatToStr, SeparatorFollowsTheArgumentOnly) {
  EXPECT_EQ(FloatToStr(0.13L, ','), "0,13");
  EXPECT_EQ(FloatToStr(1.5e-7L, ','), "1,5E-7");
  EXPECT_EQ(FloatToStr(-123.25L, ','), "-123,25");
  EXPECT_EQ(FloatToStr(42.0L, ','), "42");
  EXPECT_EQ(FloatToStr(0.13L, '.'), "0.13");
}

struct ParseCase {
  const char* text;
  long double expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '\'' << c.text << '\'';
}

class StrToFloatAccepts : public ::testing::TestWithParam<ParseCase> {};

// The comparison is exact, with no tolerance, so a result off by one unit in the last place fails.
// It cannot tell -0 from 0, as the two compare equal.
TEST_P(StrToFloatAccepts, GivesValue) {
  EXPECT_EQ(StrToFloat(GetParam().text), GetParam().expected);
}

// Unlike StrToInt, spaces are accepted on both sides. Digits may be missing before or after the
// separator, though not on both sides, and the exponent may carry either sign. 1E4000 is beyond a
// double but within an extended value.
INSTANTIATE_TEST_SUITE_P(
    Forms, StrToFloatAccepts,
    ::testing::Values(
        ParseCase{"0", 0.0L}, ParseCase{"1", 1.0L}, ParseCase{"0.13", 0.13L}, ParseCase{".5", 0.5L},
        ParseCase{"5.", 5.0L}, ParseCase{"+1.25", 1.25L}, ParseCase{"-1.25", -1.25L},
        ParseCase{"-0", 0.0L}, ParseCase{"  0.13", 0.13L}, ParseCase{"0.13  ", 0.13L},
        ParseCase{"  0.13  ", 0.13L}, ParseCase{"00.50", 0.5L}, ParseCase{"1e3", 1000.0L},
        ParseCase{"1E3", 1000.0L}, ParseCase{"1.5E+2", 150.0L}, ParseCase{"1.5e-7", 1.5e-7L},
        ParseCase{"2.5E-0", 2.5L}, ParseCase{".5e1", 5.0L}, ParseCase{"1E4000", 1e4000L},
        ParseCase{"-1E4000", -1e4000L},
        ParseCase{"123456789012345678901234567890", 123456789012345678901234567890.0L},
        ParseCase{"0.1", 0.1L},
        ParseCase{"0.3333333333333333333333333", 0.3333333333333333333333333L}),
    [](const auto& info) { return testing_support::CaseName(info.param.text); });

TEST(StrToFloat, LongDigitStringsRoundCorrectly) {
  EXPECT_EQ(StrToFloat("0.13" + std::string(500, '0')), 13.0L / 100);
  EXPECT_EQ(StrToFloat(std::string(500, '0') + "0.13"), 13.0L / 100);
  // The digit 1 stands in decimal place 401, so the exponent 401 brings it back to exactly 1. A
  // reader that kept only a fixed number of digits would see zeros alone and return 0.
  EXPECT_EQ(StrToFloat("0." + std::string(400, '0') + "1E401"), 1.0L);
}

TEST(StrToFloat, CommaSeparator) {
  EXPECT_EQ(StrToFloat("0,13", ','), 0.13L);
  EXPECT_EQ(StrToFloat("-1,5E2", ','), -150.0L);
  EXPECT_EQ(StrToFloat(",5", ','), 0.5L);
  EXPECT_EQ(StrToFloat("7", ','), 7.0L);
  // The separator is the argument's, so the other one is junk.
  EXPECT_THROW(StrToFloat("0.13", ','), EConvertError);
  EXPECT_THROW(StrToFloat("0,13", '.'), EConvertError);
  // There is no grouping of thousands: the comma is taken as the decimal separator, which leaves
  // the point as junk.
  EXPECT_THROW(StrToFloat("1,000.5", ','), EConvertError);
}

struct RejectCase {
  std::string text;
  char separator;
};

void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << '\'' << c.text << "' with '" << c.separator << '\'';
}

class StrToFloatRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(StrToFloatRejects, ThrowsWithTheTextInTheMessage) {
  const std::string& text = GetParam().text;
  try {
    const TExtended value = StrToFloat(text, GetParam().separator);
    ADD_FAILURE() << "accepted as " << static_cast<double>(value);
  } catch (const EConvertError& e) {
    // The quoted text is again the untrimmed input, so " 1,5 " keeps its spaces although outer
    // spaces are allowed.
    EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid floating point value");
  }
}

// Several of these texts, such as "inf", "nan", "0x10" and "\t1", are accepted by the C library's
// strtold, so its grammar cannot stand in for this one. It follows that the INF and NAN that
// FloatToStr writes do not read back. An exponent needs digits before it and at least one whole
// digit of its own.
INSTANTIATE_TEST_SUITE_P(
    Malformed, StrToFloatRejects,
    ::testing::Values(RejectCase{"", '.'}, RejectCase{"   ", '.'}, RejectCase{"+", '.'},
                      RejectCase{"-", '.'}, RejectCase{".", '.'}, RejectCase{"-.", '.'},
                      RejectCase{",", ','}, RejectCase{"e5", '.'}, RejectCase{".e5", '.'},
                      RejectCase{"1e", '.'}, RejectCase{"1e+", '.'}, RejectCase{"1E-", '.'},
                      RejectCase{"1..2", '.'}, RejectCase{"1.2.3", '.'}, RejectCase{"1,5", '.'},
                      RejectCase{" 1,5 ", '.'}, RejectCase{"1.5", ','}, RejectCase{"abc", '.'},
                      RejectCase{"1a", '.'}, RejectCase{"0x10", '.'}, RejectCase{"inf", '.'},
                      RejectCase{"INF", '.'}, RejectCase{"nan", '.'}, RejectCase{"1 2", '.'},
                      RejectCase{"1 .5", '.'}, RejectCase{"\t1", '.'}, RejectCase{"1\t", '.'},
                      RejectCase{"--1", '.'}, RejectCase{"+-1", '.'}, RejectCase{"- 1", '.'},
                      RejectCase{"1e5.5", '.'}, RejectCase{"1e 5", '.'}, RejectCase{"1e--5", '.'},
                      RejectCase{"$10", '.'}, RejectCase{"1d5", '.'}),
    [](const auto& info) {
      return testing_support::CaseName(info.param.text) +
             (info.param.separator == ',' ? "_WithComma" : "");
    });

// A value beyond the extended range, which ends near 1.19E4932, is an error and does not become
// infinity. The exponent of twenty nines does not fit in an int64, so reading it must not wrap,
// and the last case overflows through its digits without any exponent.
INSTANTIATE_TEST_SUITE_P(Overflow, StrToFloatRejects,
                         ::testing::Values(RejectCase{"1E5000", '.'}, RejectCase{"-1E5000", '.'},
                                           RejectCase{"1E99999999999999999999", '.'},
                                           RejectCase{"1" + std::string(5000, '0'), '.'}),
                         [](const auto& info) {
                           return testing_support::CaseName(info.param.text) +
                                  (info.param.separator == ',' ? "_WithComma" : "");
                         });

// The process locale (a window library sets it from the user's environment) must not change
// what these conversions write or read: the separator is always the argument's.
class LocaleIndependence : public ::testing::Test {
 protected:
  void SetUp() override {
    // Locale names differ between systems, so several spellings are tried until one is installed.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                             "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
      // setlocale returns null and changes nothing when the name is unknown. The decimal point is
      // checked as well, because these tests prove something only under a locale that really uses
      // a comma.
      if (std::setlocale(LC_ALL, name) != nullptr &&
          std::string(std::localeconv()->decimal_point) == ",") {
        return;
      }
    }
    // A locale that was set but had no decimal comma would still be active at this point, so it is
    // put back before skipping.
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  // The locale belongs to the whole process; left in place it would leak into the tests that run
  // later. TearDown also runs after a failed or skipped test.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// Repeats the rate labels under a comma locale. Formatting that went through the C library's
// printf would write "0,13" here even when a point was asked for.
TEST_F(LocaleIndependence, FloatToStrUsesTheGivenSeparator) {
  for (int p = 0; p <= 100; ++p) {
    const long double rate = static_cast<long double>(p) / 100.0L;
    EXPECT_EQ(FloatToStr(rate, '.'), RateText(p, '.')) << "p = " << p;
    EXPECT_EQ(FloatToStr(rate, ','), RateText(p, ',')) << "p = " << p;
  }
  EXPECT_EQ(FloatToStr(1.5e-7L, '.'), "1.5E-7");
  EXPECT_EQ(FloatToStr(-123.25L, '.'), "-123.25");
}

TEST_F(LocaleIndependence, StrToFloatUsesTheGivenSeparator) {
  EXPECT_EQ(StrToFloat("0.13", '.'), 0.13L);
  EXPECT_EQ(StrToFloat("0,13", ','), 0.13L);
  // The comma is the locale's own decimal sign at this moment, yet it must still be rejected when
  // the argument is a point.
  EXPECT_THROW(StrToFloat("0,13", '.'), EConvertError);
  EXPECT_THROW(StrToFloat("0.13", ','), EConvertError);
}

TEST_F(LocaleIndependence, IntegerTextsAreUnaffected) {
  EXPECT_EQ(IntToStr(-1234567), "-1234567");
  EXPECT_EQ(StrToInt("1234567"), 1234567);
  // Several comma locales, German among them, use the point to group thousands. The text must not
  // be read as 1234, just as the output above must not contain grouping signs.
  EXPECT_THROW(StrToInt("1.234"), EConvertError);
}

}  // namespace
}  // namespace trelvash
