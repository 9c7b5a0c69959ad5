// The text forms of the experiment tables: CSV fields, shell words, plain decimals, the
// experiment's hash.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "experiment/text.h"

namespace trelvash::sweep {
namespace {

// A comma, a double quote, a line feed or a carriage return brings quotes round the field, and a
// quote inside is doubled. A space or an empty field needs none.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  const std::pair<const char*, const char*> cases[] = {{"plain", "plain"},
                                                       {"", ""},
                                                       {"a b", "a b"},
                                                       {"1,2=5", "\"1,2=5\""},
                                                       {"say \"hi\"", "\"say \"\"hi\"\"\""},
                                                       {"two\nlines", "\"two\nlines\""},
                                                       {"cr\r", "\"cr\r\""}};
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

// An empty word must become '' or the shell would drop the argument. A quote inside a word ends
// the quoting, stands escaped and starts it again: it's gives 'it'\''s'.
TEST(ShellWord, QuotesOnlyWhatTheShellWouldRead) {
  const std::pair<const char*, const char*> cases[] = {{"--evaporate", "--evaporate"},
                                                       {"0.13", "0.13"},
                                                       {"1,2=255", "1,2=255"},
                                                       {"", "''"},
                                                       {"a b", "'a b'"},
                                                       {"it's", "'it'\\''s'"},
                                                       {"$HOME", "'$HOME'"},
                                                       {"*", "'*'"},
                                                       {"~", "'~'"},
                                                       {"a;b", "'a;b'"}};
  for (const auto& [text, word] : cases) EXPECT_EQ(ShellWord(text), word) << text;
}

TEST(ShellWord, TheShellReadsBackEveryWord) {
  // Through a real shell: printf prints each word on a line of its own.
  const std::string words[] = {"plain",     "a b",         "it's",       "$(echo no)",
                               "`no`",      "back\\slash", "\"quoted\"", "*",
                               "tab\there", "!",           "#x"};
  std::vector<std::string> args(std::begin(words), std::end(words));
  // printf uses its one format again for each argument left, so every word comes back with a bar
  // after it. A word split, expanded or lost by the shell would shift or change the bars.
  const std::string command = ShellCommand("printf", std::vector<std::string>{"%s|"}) + " " + [&] {
    std::string rest;
    for (const std::string& w : args) rest += ShellWord(w) + " ";
    return rest;
  }();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char block[256];
  while (const std::size_t n = std::fread(block, 1, sizeof block, pipe)) out.append(block, n);
  // pclose waits for the shell and gives its exit status; 0 is needed before the output is worth
  // comparing.
  ASSERT_EQ(::pclose(pipe), 0);
  std::string expected;
  for (const std::string& w : args) expected += w + "|";
  EXPECT_EQ(out, expected);
}

TEST(PlainDecimal, ShortestPlainTextThatReadsBack) {
  // 1e-10 must be written out in full, although the exponent form is shorter, and a third stops at
  // the sixteenth 3, where the text already reads back to the same double.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},         {1.0, "1"},
      {0.6, "0.6"},       {0.13, "0.13"},
      {0.0002, "0.0002"}, {1.0 / 3, "0.3333333333333333"},
      {175.0, "175"},     {1e-10, "0.0000000001"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(PlainDecimal(value), text) << text;
  for (const double value : {1.0 / 7, 2.0 / 3, 1.0 / 2147483647, 0.1 + 0.2}) {
    const std::string text = PlainDecimal(value);
    EXPECT_EQ(text.find_first_of("eE,"), std::string::npos) << text;
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // Exact equality is meant: 0.1 + 0.2 must come back as that very double and not as 0.3.
    EXPECT_EQ(back, value) << text;
  }
}

TEST(TextHash, IsFnv1aOfTheBytes) {
  EXPECT_EQ(TextHash(""), "cbf29ce484222325");
  EXPECT_EQ(TextHash("a"), "af63dc4c8601ec8c");
  // Line ends count: the hash is taken over the bytes as they are, so the same text with a
  // carriage return hashes differently.
  EXPECT_NE(TextHash("steps = 1\n"), TextHash("steps = 1\r\n"));
}

}  // namespace
}  // namespace trelvash::sweep
