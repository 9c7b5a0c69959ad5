// The names of the rows of case tables: valid test names that keep apart the texts a table
// of inputs holds, and a repeated row refused (case_name_duplicate_test.cpp).
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace trelvash::testing_support {
namespace {

// Accepts ASCII letters, digits and underscores and refuses an empty name. The ranges are spelled
// out, so neither the locale nor a negative char affects the result.
bool IsTestName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

TEST(CaseName, NamesAndOptionsReadAsWritten) {
  EXPECT_EQ(CaseName("NoDiffusion"), "NoDiffusion");
  EXPECT_EQ(CaseName("single pixel"), "single_pixel");
  EXPECT_EQ(CaseName("--cell-size"), "cell_size");
  // The point becomes "Dot" and the plus "Plus", with no separators added around the words.
  EXPECT_EQ(CaseName("2.5+ulp"), "2Dot5Plusulp");
  EXPECT_EQ(CaseName(""), "Empty");
  EXPECT_EQ(JoinedCaseName({"--agents", "-5"}), "agents_Minus5");
}

// The inputs of a table of texts differ in signs, spaces and points: their names must too.
TEST(CaseName, TextsThatDifferInTheirSignsKeepDifferentNames) {
  // Some pairs are close on purpose: "--5" keeps both signs as "MinusMinus5", because a leading
  // "--" is dropped only before a letter, and "" gives "Empty" while " " gives "_".
  const std::vector<std::string> texts = {
      "5",   "-5",  "+5",  " 5",  "5 ",  "  5", "5.", ".5", "5,", "$5", "x5", "0x5", "-$5", "--5",
      "+-5", "-+5", "5\t", "\t5", "5\n", "",    " ",  "  ", "-",  "--", "5-", "5=1", "5,1", "5;1"};
  std::set<std::string> names;
  for (const std::string& text : texts) {
    const std::string name = CaseName(text);
    EXPECT_TRUE(IsTestName(name)) << "'" << text << "': " << name;
    // insert reports false when the set already holds the name, which is how a clash between two
    // texts is caught.
    EXPECT_TRUE(names.insert(name).second) << "'" << text << "' shares the name " << name;
  }
}

TEST(CaseName, EveryByteGivesAValidName) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    EXPECT_TRUE(IsTestName(CaseName(text))) << byte << ": " << CaseName(text);
    // Between two letters a hyphen takes another path and becomes an underscore, so each byte is
    // tried there as well as alone.
    EXPECT_TRUE(IsTestName(CaseName("a" + text + "b"))) << byte;
  }
}

TEST(CaseName, ALongTextIsNamedByItsStartAndLength) {
  EXPECT_EQ(CaseName("1" + std::string(300, '0')), "1" + std::string(31, '0') + "_301Chars");
  // Both texts share their first 32 characters; only the length in the suffix, 400 against 401,
  // keeps them apart.
  EXPECT_NE(CaseName(std::string(400, '9')), CaseName(std::string(401, '9')));
  // Exactly 40 characters is still within the limit, so nothing is cut.
  EXPECT_EQ(CaseName(std::string(40, 'a')), std::string(40, 'a'));
}

// A row with a `name` member. CaseNameOf ignores `value`, which leaves it free to tell the rows
// apart in NamedRows.
struct Row {
  const char* name;
  int value;
};

TEST(CaseNameOf, ReadsTheNameOrTheRowItself) {
  EXPECT_EQ(CaseNameOf(Row{"over top left", 1}), "over_top_left");
  EXPECT_EQ(CaseNameOf(std::string("0,0=-1")), "0Comma0EqMinus1");
  EXPECT_EQ(CaseNameOf("--seed"), "seed");
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, and the
  // literal would take a wider type.
  EXPECT_EQ(CaseNameOf(-2147483647 - 1), "Minus2147483648");
  EXPECT_EQ(CaseNameOf(std::vector<std::string>{"--every", "0"}), "every_0");
  EXPECT_EQ(CaseNameOf(std::vector<std::string>{}), "Empty");
}

class NamedRows : public ::testing::TestWithParam<Row> {};

TEST_P(NamedRows, AreNamedByTheirCase) {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // The expected names are written out instead of computed with CaseNameOf, so the test checks
  // what GoogleTest really registered.
  EXPECT_EQ(name, std::string("AreNamedByTheirCase/") +
                      (GetParam().value == 1 ? "first_row" : "minus_row"));
}

INSTANTIATE_TEST_SUITE_P(Table, NamedRows,
                         ::testing::Values(Row{"first row", 1}, Row{"minus-row", 2}), ByCase());

}  // namespace
}  // namespace trelvash::testing_support
