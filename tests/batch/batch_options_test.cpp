// The command line of trelvash-batch, read without starting a process.
#include "tools/batch_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/case_name.h"

namespace trelvash::batch {
namespace {

// Checks how the argument list of trelvash-batch becomes a config or a one-line error, by handing
// plain strings to ParseBatchArgs in the test's own process. Parse is the way in; the result is
// either Ok with a filled config or carries an error text, and the tests compare that text
// literally where the wording matters. Tables of cases drive the parameterized suites, and
// IntField and FieldText map an option's name to the config field it sets, so that one test body
// serves many options. The usage tests go the other way: ReadUsage takes the help text apart
// again, and its entries are held against kUsageRows and against what the parser really takes. A
// changed option, range or default therefore has to be changed in several tables here. The tests
// share no changing state and need no order among themselves.
TParseResult Parse(const std::vector<std::string>& args) {
  // The views borrow the characters of args and own nothing. A caller's temporary list lives until
  // the end of its full expression, so they stay valid for the whole call of ParseBatchArgs.
  std::vector<std::string_view> views(args.begin(), args.end());
  return ParseBatchArgs(views);
}

/// 'text', as the messages quote an argument (appended in place: g++ 12 at -O3 takes
/// "'" + a temporary string for a copy that overlaps itself, GCC bug 105651).
std::string InQuotes(std::string_view text) {
  // Nothing is escaped here, so the result matches a message only for text without control
  // characters; the test of those spells out the escaped form itself. An empty text gives two
  // quotes in a row, which is how a message shows an empty value.
  std::string quoted = "'";
  quoted += text;
  quoted += '\'';
  return quoted;
}

TEST(BatchOptions, NoArgumentsGiveTheDefaults) {
  const TParseResult r = Parse({});
  ASSERT_TRUE(r.Ok()) << r.error;
  const TBatchConfig& c = r.config;
  EXPECT_EQ(c.cellSize, 7);
  EXPECT_EQ(c.agents, 175);
  EXPECT_EQ(c.width, 404);
  EXPECT_EQ(c.height, 404);
  EXPECT_EQ(c.steps, 1000);
  EXPECT_FALSE(c.seed.has_value());
  EXPECT_EQ(c.params.angleThreshold, 45);
  EXPECT_EQ(c.params.wiggleThreshold, 40);
  EXPECT_EQ(c.params.markStrength, 20);
  EXPECT_EQ(c.params.sniffThreshold, 10);
  // The suffix L matters: a plain 0.13 is a double, and widened it is a different number from the
  // extended value nearest to 0.13.
  EXPECT_EQ(c.params.evaporateRate, 0.13L);
  EXPECT_EQ(c.params.visibilityThreshold, 3);
  EXPECT_EQ(c.params.sniffRule, TSniffRule::HillClimbing);
  EXPECT_TRUE(c.params.diffuseOn);
  EXPECT_TRUE(c.marks.empty());
  // An optional converted to bool tells whether it holds a value, not what the value is, so this
  // line says that none of these options was given.
  EXPECT_FALSE(c.marksOut || c.agentsOut || c.png || c.gif || c.frames || c.every);
  EXPECT_EQ(c.delay, 40);
  EXPECT_FALSE(c.threads.has_value());  // the world's choice for its grid
  EXPECT_FALSE(c.help);
  // 404 pixels at cell size 7 are 57.7 cells, rounded to 58. The mark tests below build on this
  // default grid, whose last column and row are both 57.
  EXPECT_EQ(c.cellsX, 58);
  EXPECT_EQ(c.cellsY, 58);
}

// --- integers ------------------------------------------------------------------------------

/// The value an integer option sets.
std::int64_t IntField(const TBatchConfig& c, const std::string& option) {
  // The result has 64 bits because a seed may reach 4294967295, which a signed 32-bit integer
  // cannot hold. An option added to one of the tables that use this function needs its line here
  // too.
  if (option == "--cell-size") return c.cellSize;
  if (option == "--agents") return c.agents;
  if (option == "--width") return c.width;
  if (option == "--height") return c.height;
  if (option == "--steps") return c.steps;
  // An absent seed reads as -1, which no accepted seed can equal since they start at 0. The same
  // mark serves --every and --threads below, whose values start at 1.
  if (option == "--seed") return c.seed ? std::int64_t{*c.seed} : -1;
  if (option == "--angle") return c.params.angleThreshold;
  if (option == "--wiggle") return c.params.wiggleThreshold;
  if (option == "--strength") return c.params.markStrength;
  if (option == "--sniff") return c.params.sniffThreshold;
  if (option == "--visibility") return c.params.visibilityThreshold;
  if (option == "--every") return c.every ? std::int64_t{*c.every} : -1;
  if (option == "--delay") return c.delay;
  if (option == "--threads") return c.threads ? std::int64_t{*c.threads} : -1;
  // ADD_FAILURE records the failure but does not leave the function, hence the return after it. A
  // table row whose option has no line above thus fails its test instead of passing on the 0.
  ADD_FAILURE() << "no field for " << option;
  return 0;
}

struct IntCase {
  const char* option;
  const char* text;
  std::optional<std::int64_t> expected;  ///< empty: refused
};

class IntegerOptions : public ::testing::TestWithParam<IntCase> {};

// Each row is one parse. An accepted text is judged by the field it sets, a refused one by its
// message, which must hold the option's name and the quoted text but is not compared as a whole.
TEST_P(IntegerOptions, AcceptOrRefuse) {
  const IntCase& p = GetParam();
  // A wide panel, so that --cell-size alone decides and --width 1 at cell size 1 is fine.
  std::vector<std::string> args = {p.option, p.text};
  // At the default cell size 7 a side of 1 pixel would be 1 / 7 = 0.14 cells, rounded to none, and
  // the grid check would refuse a number that is itself in range. With cell size 1 the row tests
  // the integer alone.
  if (std::string(p.option) == "--width" || std::string(p.option) == "--height") {
    args.insert(args.begin(), {"--cell-size", "1"});
  }
  const TParseResult r = Parse(args);
  // What is asked is whether a value is expected, not whether it is nonzero: the row for --steps 0
  // expects 0 and goes this way, while a row with empty braces goes the other.
  if (p.expected) {
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(IntField(r.config, p.option), *p.expected);
  } else {
    ASSERT_FALSE(r.Ok());
    // One line naming the option and showing the value as given.
    EXPECT_NE(r.error.find(p.option), std::string::npos) << r.error;
    // The quotes pin both ends of the text. For the value "5 " the message has to contain the
    // blank before the closing quote, so a message that showed a trimmed value would fail.
    EXPECT_NE(r.error.find(InQuotes(p.text)), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}

constexpr std::int64_t kMax32 = 2147483647;
// The minus is applied to the literal 2147483648, which is one more than a 32-bit int can hold;
// the suffix makes it a 64-bit number before it is negated.
constexpr std::int64_t kMin32 = -2147483648LL;

// The rows sit on both sides of each limit. A sign or leading zeros are part of the grammar, so +7
// and 007 both read as 7, and -0 is 0: good for --steps, but below the range of --cell-size. The
// seed 18446744073709551617 is 2 to the power 64 plus 1, which a reader that wrapped at 64 bits
// would take for 1. Empty braces in the third place mean refused, a 0 there means the value 0.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerOptions,
    ::testing::Values(
        // --cell-size 1..10 and the decimal grammar: optional sign, digits, nothing else
        IntCase{"--cell-size", "1", 1}, IntCase{"--cell-size", "10", 10},
        IntCase{"--cell-size", "0", {}}, IntCase{"--cell-size", "11", {}},
        IntCase{"--cell-size", "+7", 7}, IntCase{"--cell-size", "007", 7},
        IntCase{"--cell-size", "-0", {}}, IntCase{"--cell-size", "-3", {}},
        IntCase{"--cell-size", "0x5", {}}, IntCase{"--cell-size", "$5", {}},
        IntCase{"--cell-size", "x5", {}}, IntCase{"--cell-size", " 5", {}},
        IntCase{"--cell-size", "5 ", {}}, IntCase{"--cell-size", "", {}},
        IntCase{"--cell-size", "+", {}}, IntCase{"--cell-size", "5.0", {}},
        IntCase{"--cell-size", "five", {}}, IntCase{"--cell-size", "+-5", {}},
        IntCase{"--cell-size", "2147483648", {}},
        IntCase{"--cell-size", "99999999999999999999999", {}},
        // --agents: any 32-bit integer
        IntCase{"--agents", "0", 0}, IntCase{"--agents", "-5", -5},
        IntCase{"--agents", "2147483647", kMax32}, IntCase{"--agents", "-2147483648", kMin32},
        IntCase{"--agents", "2147483648", {}}, IntCase{"--agents", "-2147483649", {}},
        IntCase{"--agents", "0x10", {}},
        // --width, --height >= 1
        IntCase{"--width", "1", 1}, IntCase{"--width", "2147483647", kMax32},
        IntCase{"--width", "0", {}}, IntCase{"--width", "-1", {}},
        IntCase{"--width", "2147483648", {}}, IntCase{"--height", "1", 1},
        IntCase{"--height", "2147483647", kMax32}, IntCase{"--height", "0", {}},
        IntCase{"--height", "2147483648", {}},
        // --steps 0..2147483647
        IntCase{"--steps", "0", 0}, IntCase{"--steps", "+0", 0}, IntCase{"--steps", "-0", 0},
        IntCase{"--steps", "2147483647", kMax32}, IntCase{"--steps", "-1", {}},
        IntCase{"--steps", "2147483648", {}}, IntCase{"--steps", "1e3", {}},
        // --seed 0..4294967295, read as unsigned 32 bits
        IntCase{"--seed", "0", 0}, IntCase{"--seed", "-0", 0}, IntCase{"--seed", "+12", 12},
        IntCase{"--seed", "2147483648", 2147483648LL},
        IntCase{"--seed", "4294967295", 4294967295LL}, IntCase{"--seed", "4294967296", {}},
        IntCase{"--seed", "18446744073709551617", {}}, IntCase{"--seed", "-1", {}},
        IntCase{"--seed", "0x10", {}}, IntCase{"--seed", " 1", {}},
        // the thresholds
        // --threads 1..1024, the decimal grammar
        IntCase{"--threads", "1", 1}, IntCase{"--threads", "1024", 1024},
        IntCase{"--threads", "+16", 16}, IntCase{"--threads", "0", {}},
        IntCase{"--threads", "-1", {}}, IntCase{"--threads", "1025", {}},
        IntCase{"--threads", "2147483648", {}}, IntCase{"--threads", "all", {}},
        IntCase{"--threads", "4.0", {}}, IntCase{"--threads", "", {}}, IntCase{"--angle", "0", 0},
        IntCase{"--angle", "180", 180}, IntCase{"--angle", "181", {}}, IntCase{"--angle", "-1", {}},
        IntCase{"--wiggle", "0", 0}, IntCase{"--wiggle", "180", 180},
        IntCase{"--wiggle", "181", {}}, IntCase{"--strength", "0", 0},
        IntCase{"--strength", "100", 100}, IntCase{"--strength", "101", {}},
        IntCase{"--sniff", "0", 0}, IntCase{"--sniff", "100", 100}, IntCase{"--sniff", "101", {}},
        IntCase{"--visibility", "0", 0}, IntCase{"--visibility", "100", 100},
        IntCase{"--visibility", "101", {}}, IntCase{"--visibility", "-1", {}}),
    [](const auto& info) {
      // GoogleTest wants the names within a suite to be unique. The option alone repeats from row
      // to row, so the name is made of the option and its text; the same pair entered twice would
      // clash.
      return testing_support::JoinedCaseName({info.param.option, info.param.text});
    });

// --- the evaporation rate --------------------------------------------------------------------

struct RateCase {
  const char* text;
  // Empty when the text must be refused. The expected values are long double literals, so that the
  // compiler's own rounding of the same decimal is the measure.
  std::optional<long double> expected;
};

class EvaporateOption : public ::testing::TestWithParam<RateCase> {};

// The comparison with the expected rate is exact, without a tolerance. That works because both
// sides are meant to be the same rounding of the same decimal, and it would show an error in the
// very last bit.
TEST_P(EvaporateOption, AcceptOrRefuse) {
  const RateCase& p = GetParam();
  const TParseResult r = Parse({"--evaporate", p.text});
  if (p.expected) {
    ASSERT_TRUE(r.Ok()) << r.error;
    // Exactly the extended value nearest to the decimal, not a double widened.
    EXPECT_EQ(r.config.params.evaporateRate, *p.expected);
  } else {
    ASSERT_FALSE(r.Ok());
    EXPECT_NE(r.error.find("--evaporate"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(InQuotes(p.text)), std::string::npos) << r.error;
  }
}

// Two rows show that the limit is judged on the decimal as written and not on the rounded number.
// 0.999999999999999999999999 lies 1e-24 below 1, far closer than the next extended value, so it is
// accepted and becomes 1. The text a hair above 1 rounds to 1 as well but must be refused. The
// grammar is narrower than that of the integers: no sign, no exponent, no blanks, and at least one
// digit.
INSTANTIATE_TEST_SUITE_P(
    Table, EvaporateOption,
    ::testing::Values(RateCase{"0.13", 0.13L}, RateCase{".5", 0.5L}, RateCase{"1", 1.0L},
                      RateCase{"0", 0.0L}, RateCase{"1.", 1.0L}, RateCase{"1.000", 1.0L},
                      RateCase{"00.25", 0.25L}, RateCase{"0.01", 0.01L},
                      RateCase{"0.999999999999999999999999", 1.0L}, RateCase{"1.01", {}},
                      RateCase{"2", {}}, RateCase{"10", {}},
                      // a hair above 1, although its nearest extended value is 1
                      RateCase{"1.0000000000000000000000001", {}}, RateCase{"-0", {}},
                      RateCase{"+.5", {}}, RateCase{"abc", {}}, RateCase{"1e-1", {}},
                      RateCase{".", {}}, RateCase{"", {}}, RateCase{" .5", {}}, RateCase{".5 ", {}},
                      RateCase{"0.5.1", {}}, RateCase{"0,5", {}}, RateCase{"inf", {}},
                      RateCase{"nan", {}}),
    [](const auto& info) { return testing_support::CaseName(info.param.text); });

// 0.13 has no finite binary form, so its nearest double and its nearest extended value differ.
// This keeps the default from being set through a double. It needs a platform whose long double is
// more precise than double; with equal widths it would contradict the test of the defaults, which
// expects 0.13L.
TEST(BatchOptions, RateDefaultIsTheNearestExtendedValueTo013) {
  EXPECT_NE(Parse({}).config.params.evaporateRate, static_cast<long double>(0.13));
}

// --- words and switches -----------------------------------------------------------------------

TEST(BatchOptions, RuleNamesTheSniffRule) {
  EXPECT_EQ(Parse({"--rule", "roulette"}).config.params.sniffRule, TSniffRule::RouletteWheel);
  EXPECT_EQ(Parse({"--rule", "hill"}).config.params.sniffRule, TSniffRule::HillClimbing);
  // The word has to match exactly, in lower case and without blanks around it, and a number does
  // not stand in for a rule.
  for (const char* bad : {"Hill", "hill ", "", "1", "2", "roulette-wheel"}) {
    const TParseResult r = Parse({"--rule", bad});
    EXPECT_FALSE(r.Ok()) << bad;
    EXPECT_NE(r.error.find("--rule"), std::string::npos);
  }
}

// The switch is followed by another option on purpose. If it took a value it would swallow
// --steps, leave the 3 as a stray argument, and the steps would not be 3.
TEST(BatchOptions, NoDiffuseSwitchesDiffusionOffAndTakesNoValue) {
  const TParseResult r = Parse({"--no-diffuse", "--steps", "3"});
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_FALSE(r.config.params.diffuseOn);
  EXPECT_EQ(r.config.steps, 3);
}

// The paths must come back exactly as typed, folder part included. The test creates neither the
// files nor the folder "dir", and the parse has to succeed all the same. Only an empty path is
// refused.
TEST(BatchOptions, FileOptionsTakeTheirPath) {
  const TParseResult r =
      Parse({"--marks-out", "m.txt", "--agents-out", "dir/a.txt", "--png", "/tmp/f.png"});
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.config.marksOut, "m.txt");
  EXPECT_EQ(r.config.agentsOut, "dir/a.txt");
  EXPECT_EQ(r.config.png, "/tmp/f.png");
  for (const char* option : {"--marks-out", "--agents-out", "--png"}) {
    const TParseResult empty = Parse({option, ""});
    EXPECT_FALSE(empty.Ok()) << option;
    EXPECT_NE(empty.error.find(option), std::string::npos);
  }
}

TEST(BatchOptions, TheFrameOptionsGoTogether) {
  // Here --every stands before the outputs that need it, and --delay before its --gif. The parse
  // can succeed only if these needs are checked after the whole line has been read.
  const TParseResult both =
      Parse({"--every", "3", "--frames", "d", "--delay", "0", "--gif", "g.gif"});
  ASSERT_TRUE(both.Ok()) << both.error;
  EXPECT_EQ(both.config.gif, "g.gif");
  EXPECT_EQ(both.config.frames, "d");
  EXPECT_EQ(both.config.every, 3);
  // A delay of 0 is a real value and must not be mistaken for "not given", which would leave the
  // default of 40.
  EXPECT_EQ(both.config.delay, 0);
  const TParseResult frames = Parse({"--frames", "d", "--every", "2147483647"});
  ASSERT_TRUE(frames.Ok()) << frames.error;
  EXPECT_EQ(frames.config.every, 2147483647);
  EXPECT_FALSE(frames.config.gif);
  // The largest panel a GIF holds.
  EXPECT_TRUE(Parse({"--gif", "g", "--every", "1", "--cell-size", "10", "--width", "65535",
                     "--height", "65535"})
                  .Ok());
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The row with --delay 40 gives just the default and is refused nevertheless, so what counts is
  // that the option was given, not that it changes anything. The last two rows fix the order of
  // the checks: a bad value, then a grid without cells, and only then an --every that lacks its
  // output.
  const Case cases[] = {
      {{"--every", "2"}, "--every: needs --gif or --frames"},
      {{"--frames", "d", "--every", "2", "--delay", "40"}, "--delay: needs --gif"},
      {{"--gif", "g"}, "--gif: needs --every N, the steps between frames"},
      {{"--frames", "d"}, "--frames: needs --every N, the steps between frames"},
      {{"--gif", "g", "--every", "1", "--cell-size", "10", "--height", "65536"},
       "--gif: a GIF holds at most 65535 pixels a side, the panel is 404 x 65536"},
      // checked after the last argument, after a bad value and the grid
      {{"--every", "2", "--steps", "x"}, "--steps: 'x' is not a decimal integer"},
      {{"--every", "2", "--width", "3"},
       "--width: '3' gives a grid without columns at cell size 7"},
  };
  // The whole message is compared. If it differs, the first argument of the row is printed to tell
  // the rows apart.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.args).error, c.error) << c.args[0];
  // --help still wins over whatever is missing.
  EXPECT_TRUE(Parse({"--every", "2", "--help"}).config.help);
}

TEST(BatchOptions, ReplayTakesItsSessionAndTheOutputFiles) {
  const TParseResult r = Parse(
      {"--marks-out", "m.txt", "--replay", "s.jsonl", "--agents-out", "a.txt", "--png", "p.png"});
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.config.replay, "s.jsonl");
  EXPECT_EQ(r.config.marksOut, "m.txt");
  EXPECT_EQ(r.config.agentsOut, "a.txt");
  EXPECT_EQ(r.config.png, "p.png");
  // An empty session name is refused like an empty output path. In the next line --help needs no
  // session file, since the test has made none.
  EXPECT_FALSE(Parse({"--replay", ""}).Ok());
  EXPECT_TRUE(Parse({"--replay", "s.jsonl", "--help"}).config.help);
  // The frames too, on the same terms as without a session.
  const TParseResult frames = Parse(
      {"--gif", "g.gif", "--replay", "s.jsonl", "--every", "5", "--frames", "d", "--delay", "100"});
  ASSERT_TRUE(frames.Ok()) << frames.error;
  EXPECT_EQ(frames.config.gif, "g.gif");
  EXPECT_EQ(frames.config.frames, "d");
  EXPECT_EQ(frames.config.every, 5);
  EXPECT_EQ(frames.config.delay, 100);
  // A session does not supply the distance between frames: --every is still required beside --gif,
  // and its range is the same as without --replay.
  EXPECT_EQ(Parse({"--replay", "s.jsonl", "--gif", "g.gif"}).error,
            "--gif: needs --every N, the steps between frames");
  EXPECT_EQ(Parse({"--replay", "s.jsonl", "--every", "0"}).error,
            "--every: '0' is out of range 1..2147483647");
  // The threads change no result: they go with a session as with a setup.
  const TParseResult threads = Parse({"--replay", "s.jsonl", "--threads", "3"});
  ASSERT_TRUE(threads.Ok()) << threads.error;
  EXPECT_EQ(threads.config.threads, 3);
  EXPECT_EQ(Parse({"--replay", "s.jsonl", "--threads", "0"}).error,
            "--threads: '0' is out of range 1..1024");
}

// Every option that the session decides is refused beside --replay, before or after it.
class ReplayConflict : public ::testing::TestWithParam<std::vector<std::string>> {};

// Both orders are tried because the conflict may be noticed at either option. Whichever comes
// first, the message has to name the option the session decides, which is the first string of the
// row, and not --replay.
TEST_P(ReplayConflict, IsRefusedNamingTheOption) {
  const std::vector<std::string>& option = GetParam();
  std::vector<std::string> after = {"--replay", "s.jsonl"};
  after.insert(after.end(), option.begin(), option.end());
  std::vector<std::string> before = option;
  before.insert(before.end(), {"--replay", "s.jsonl"});
  for (const auto& args : {after, before}) {
    const TParseResult r = Parse(args);
    EXPECT_EQ(r.error, option[0] + ": cannot be used with --replay (the session decides it)");
  }
}

// Several rows give an option its default value, such as --agents 175 or --width 404. They are
// refused too: the rule is about the option being present, not about a value that disagrees with
// the session. --no-diffuse is a row of one string as it takes no value.
INSTANTIATE_TEST_SUITE_P(
    EveryOptionTheSessionDecides, ReplayConflict,
    ::testing::Values(
        std::vector<std::string>{"--cell-size", "7"}, std::vector<std::string>{"--agents", "175"},
        std::vector<std::string>{"--width", "404"}, std::vector<std::string>{"--height", "404"},
        std::vector<std::string>{"--steps", "10"}, std::vector<std::string>{"--seed", "1"},
        std::vector<std::string>{"--angle", "45"}, std::vector<std::string>{"--wiggle", "40"},
        std::vector<std::string>{"--strength", "20"}, std::vector<std::string>{"--sniff", "10"},
        std::vector<std::string>{"--evaporate", "0.13"},
        std::vector<std::string>{"--visibility", "3"}, std::vector<std::string>{"--rule", "hill"},
        std::vector<std::string>{"--no-diffuse"}, std::vector<std::string>{"--mark", "1,1=5"}),
    [](const auto& info) {
      // The two leading dashes are cut off and the inner ones become underscores, since a
      // GoogleTest name has no room for a dash: --cell-size becomes cell_size.
      std::string name = info.param[0].substr(2);
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

// The repeats are mixed with other options, so the test also shows that a later --steps replaces
// just the steps: the cell size given between the two stays 3.
TEST(BatchOptions, TheLastOfARepeatedOptionWins) {
  const TParseResult r =
      Parse({"--steps", "5", "--cell-size", "3", "--steps", "7", "--png", "a.png", "--png", "b.png",
             "--rule", "roulette", "--rule", "hill", "--seed", "9", "--seed", "4"});
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.config.steps, 7);
  EXPECT_EQ(r.config.cellSize, 3);
  EXPECT_EQ(r.config.png, "b.png");
  EXPECT_EQ(r.config.params.sniffRule, TSniffRule::HillClimbing);
  EXPECT_EQ(r.config.seed, 4u);
}

// Values are checked as they are read. The x is an error at once, and the rule that the last value
// wins applies only among values that are good.
TEST(BatchOptions, AnEarlierBadValueIsNotMendedByALaterGoodOne) {
  EXPECT_FALSE(Parse({"--steps", "x", "--steps", "5"}).Ok());
}

/// What a single-value option sets, as text.
std::string FieldText(const TBatchConfig& c, const std::string& option) {
  // The text form lets one test compare numbers, words and paths alike. The results are only
  // compared with each other, never with a fixed text, so their exact look does not matter as long
  // as different values give different texts.
  if (option == "--evaporate") {
    // 21 significant digits tell every two extended values apart.
    return c.params.evaporateRate.GeneralText(21);
  }
  // The number behind the enumerator is enough here, since it only has to differ between the two
  // rules.
  if (option == "--rule") return std::to_string(static_cast<int>(c.params.sniffRule));
  if (option == "--marks-out") return c.marksOut.value_or("(none)");
  if (option == "--agents-out") return c.agentsOut.value_or("(none)");
  if (option == "--png") return c.png.value_or("(none)");
  if (option == "--gif") return c.gif.value_or("(none)");
  if (option == "--frames") return c.frames.value_or("(none)");
  // Whatever is not handled above counts as an integer option. An option unknown there as well is
  // reported as a failure by IntField.
  return std::to_string(IntField(c, option));
}

// The two values of a row have to give different field texts. With equal ones the test could not
// tell which of them had won, and its last check would fail.
struct RepeatCase {
  const char* option;
  const char* first;
  const char* second;
};

class RepeatedOption : public ::testing::TestWithParam<RepeatCase> {};

// Three parses decide it: both values, the second alone, the first alone. The field after both
// must equal that of the second and differ from that of the first; the latter also proves that the
// option sets the field being looked at.
TEST_P(RepeatedOption, TheLastValueWins) {
  const RepeatCase& p = GetParam();
  // The frame options need each other; the context is the same in all three parses.
  const std::string option = p.option;
  std::vector<std::string> context;
  // The two conditions overlap for --delay, which needs a GIF, which in turn needs --every. Its
  // context becomes --every 1 --gif g, while --gif gets just --every 1, --every gets just --gif g,
  // and an option outside this group gets nothing.
  if (option == "--gif" || option == "--frames" || option == "--delay") context = {"--every", "1"};
  if (option == "--every" || option == "--delay") context.insert(context.end(), {"--gif", "g"});
  // The list is taken by value, so the context can be appended without touching the caller's
  // arguments. It never contains the option under test, or it would itself be the last value.
  const auto parse = [&](std::vector<std::string> args) {
    args.insert(args.end(), context.begin(), context.end());
    return Parse(args);
  };
  // The switch between the two values keeps them from being neighbours, so the rule is shown for
  // repeats that stand apart.
  const TParseResult both = parse({p.option, p.first, "--no-diffuse", p.option, p.second});
  const TParseResult second = parse({p.option, p.second});
  const TParseResult first = parse({p.option, p.first});
  ASSERT_TRUE(both.Ok() && first.Ok() && second.Ok()) << both.error << first.error << second.error;
  EXPECT_EQ(FieldText(both.config, p.option), FieldText(second.config, p.option));
  EXPECT_NE(FieldText(both.config, p.option), FieldText(first.config, p.option));
}

// Some second values are chosen to be easily lost: --steps goes from 1 to 0 and --agents from 1 to
// -4, so a zero or a negative number has to replace an earlier good value too. --mark has no row
// because its repeats add up instead of replacing each other.
INSTANTIATE_TEST_SUITE_P(
    EverySingleValueOption, RepeatedOption,
    ::testing::Values(RepeatCase{"--cell-size", "3", "5"}, RepeatCase{"--agents", "1", "-4"},
                      RepeatCase{"--width", "100", "200"}, RepeatCase{"--height", "100", "200"},
                      RepeatCase{"--steps", "1", "0"}, RepeatCase{"--seed", "5", "4294967295"},
                      RepeatCase{"--angle", "0", "180"}, RepeatCase{"--wiggle", "1", "2"},
                      RepeatCase{"--strength", "1", "2"}, RepeatCase{"--sniff", "1", "2"},
                      RepeatCase{"--evaporate", "0.5", "0.25"},
                      RepeatCase{"--visibility", "1", "2"},
                      RepeatCase{"--rule", "hill", "roulette"}, RepeatCase{"--marks-out", "a", "b"},
                      RepeatCase{"--agents-out", "a", "b"}, RepeatCase{"--png", "a", "b"},
                      RepeatCase{"--gif", "a", "b"}, RepeatCase{"--frames", "a", "b"},
                      RepeatCase{"--every", "1", "7"}, RepeatCase{"--delay", "0", "655350"}),
    [](const auto& info) { return testing_support::CaseName(info.param.option); });

// --- missing values and unknown options ---------------------------------------------------------

class MissingValue : public ::testing::TestWithParam<const char*> {};

// An option can lack its value in two ways: the line ends, or the next argument is itself an
// option. In the first list --steps 3 also stands before --replay, which would be a conflict, and
// before --gif, which would lack --every; the missing value has to be reported ahead of both.
TEST_P(MissingValue, AtTheEndOrBeforeTheNextOption) {
  const std::string option = GetParam();
  for (const auto& args : {std::vector<std::string>{"--steps", "3", option},
                           std::vector<std::string>{option, "--no-diffuse"}}) {
    const TParseResult r = Parse(args);
    ASSERT_FALSE(r.Ok());
    EXPECT_NE(r.error.find(option + ": missing value"), std::string::npos) << r.error;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryValuedOption, MissingValue,
                         ::testing::Values("--cell-size", "--agents", "--width", "--height",
                                           "--steps", "--seed", "--angle", "--wiggle", "--strength",
                                           "--sniff", "--evaporate", "--visibility", "--rule",
                                           "--mark", "--marks-out", "--agents-out", "--png",
                                           "--gif", "--frames", "--every", "--delay", "--replay",
                                           "--threads"),
                         testing_support::ByCase());

// The good --steps 2 in front has already taken its value, so the 7 after it belongs to no option.
// Names are matched by case and in full: --Steps is unknown, and --help=1 is not a request for
// help.
TEST(BatchOptions, UnknownOptionsAndStrayArgumentsAreNamed) {
  for (const char* arg :
       {"--bogus", "--Steps", "--bogus=5", "-s", "-", "--", "--help=1", "7", "steps"}) {
    const TParseResult r = Parse({"--steps", "2", arg});
    ASSERT_FALSE(r.Ok()) << arg;
    EXPECT_NE(r.error.find(InQuotes(arg)), std::string::npos) << r.error;
  }
}

TEST(BatchOptions, TheFirstBadArgumentIsTheOneReported) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Read together, the rows give the order of the checks. Arguments are judged from left to right
  // and the first bad one ends the matter, even if a later --help or a worse error follows. Checks
  // that need the whole line come afterwards: first the panel, then the marks. So --mark 99,0=1
  // with --width 3 complains of the width, since 3 / 7 rounds to no column and there is no grid to
  // hold the mark against.
  const Case cases[] = {
      {{"--bogus", "--steps", "x"}, "unknown option '--bogus'"},
      {{"--steps", "x", "--bogus"}, "--steps: 'x' is not a decimal integer"},
      {{"7", "--cell-size", "0"}, "unexpected argument '7' (every value follows its option)"},
      // in the order given, not in the order the usage lists the options
      {{"--agents", "x", "--cell-size", "0"}, "--agents: 'x' is not a decimal integer"},
      {{"--cell-size", "0", "--agents", "x"}, "--cell-size: '0' is out of range 1..10"},
      {{"--bogus", "--steps"}, "unknown option '--bogus'"},
      {{"--steps", "1", "--", "--steps", "x"}, "unknown option '--'"},
      {{"--steps", "1", "--", "--help"}, "unknown option '--'"},
      {{"--steps", "x", "--steps=5"}, "--steps: 'x' is not a decimal integer"},
      {{"--bogus", "--steps=5"}, "unknown option '--bogus'"},
      {{"--steps=x", "--bogus"}, "--steps: 'x' is not a decimal integer"},
      {{"--steps=1", "--no-diffuse=1", "--steps", "x"}, "--no-diffuse: takes no value"},
      // the grid is checked after the last argument
      {{"--mark", "99,0=1", "--steps", "x"}, "--steps: 'x' is not a decimal integer"},
      {{"--mark", "99,0=1", "--width", "3"},
       "--width: '3' gives a grid without columns at cell size 7"},
      {{"--mark", "99,0=1"}, "--mark: '99,0=1' lies outside the grid of 58 columns and 58 rows"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.args).error, c.error) << c.args[0];
  }
}

TEST(BatchOptions, AMissingValueIsNamedWithWhatCameInstead) {
  // At the end of the line there is nothing to name, so the message stops after "missing value".
  // Otherwise it quotes the argument found instead, and anything that begins with two dashes
  // counts, whether it is a known option, a bare pair of dashes or a joined form.
  EXPECT_EQ(Parse({"--steps", "3", "--png"}).error, "--png: missing value");
  EXPECT_EQ(Parse({"--png", "--steps", "3"}).error, "--png: missing value before '--steps'");
  EXPECT_EQ(Parse({"--png", "--help"}).error, "--png: missing value before '--help'");
  EXPECT_EQ(Parse({"--png", "--"}).error, "--png: missing value before '--'");
  EXPECT_EQ(Parse({"--png", "--png=a"}).error, "--png: missing value before '--png=a'");
  // One dash is no option: the argument is the value.
  EXPECT_EQ(Parse({"--png", "-"}).config.png, "-");
  EXPECT_EQ(Parse({"--png", "-x"}).config.png, "-x");
  // Values with one dash have to get through for the sake of negative numbers; here -0 reaches the
  // integer reader and gives 0 agents.
  EXPECT_EQ(Parse({"--agents", "-0"}).config.agents, 0);
}

TEST(BatchOptions, AValueJoinedWithAnEqualsSignReadsAsTheArgumentAfterItsOption) {
  struct Case {
    const char* name;
    std::vector<std::string> joined;
    std::vector<std::string> separate;
  };
  // The rows with a second equals sign fix where an argument is split: at the first one.
  // --mark=1,2=3 gives the value 1,2=3, and --png=a=b.png the path a=b.png. In the row of the rate
  // the two sides are spelled differently, .5 and 0.5, and are equal only as numbers.
  const Case cases[] = {
      {"Integer", {"--steps=5"}, {"--steps", "5"}},
      {"Negative", {"--agents=-3"}, {"--agents", "-3"}},
      {"Rate", {"--evaporate=.5"}, {"--evaporate", "0.5"}},
      {"Rule", {"--rule=roulette"}, {"--rule", "roulette"}},
      {"MarkWithItsOwnEquals", {"--mark=1,2=3"}, {"--mark", "1,2=3"}},
      {"FileWithAnEquals", {"--png=a=b.png"}, {"--png", "a=b.png"}},
      {"Mixed",
       {"--steps=5", "--seed", "9", "--every=2", "--gif", "g.gif", "--delay=100"},
       {"--steps", "5", "--seed", "9", "--every", "2", "--gif", "g.gif", "--delay", "100"}},
      {"LastWins", {"--steps=5", "--steps", "6", "--steps=7"}, {"--steps", "7"}},
  };
  for (const Case& c : cases) {
    const TParseResult joined = Parse(c.joined);
    const TParseResult separate = Parse(c.separate);
    ASSERT_TRUE(joined.Ok()) << c.name << ": " << joined.error;
    ASSERT_TRUE(separate.Ok()) << c.name << ": " << separate.error;
    const TBatchConfig& a = joined.config;
    const TBatchConfig& b = separate.config;
    // The comparison covers just the fields that the rows above set. A new row with another
    // option, say --width, needs its field added here, or a difference would go unnoticed.
    EXPECT_TRUE(a.steps == b.steps && a.agents == b.agents && a.seed == b.seed &&
                a.params.evaporateRate == b.params.evaporateRate &&
                a.params.sniffRule == b.params.sniffRule && a.marks == b.marks && a.png == b.png &&
                a.gif == b.gif && a.every == b.every && a.delay == b.delay)
        << c.name;
  }
}

TEST(BatchOptions, AJoinedValueIsCheckedAsASeparateOneIs) {
  struct Case {
    const char* arg;
    const char* error;
  };
  // An equals sign with nothing after it gives an empty value, not a missing one, so --steps= is
  // refused as no integer. A switch refuses even the empty value. For an unknown name the message
  // shows the argument whole, with its equals sign and value.
  const Case cases[] = {
      {"--steps=", "--steps: '' is not a decimal integer"},
      {"--steps=x", "--steps: 'x' is not a decimal integer"},
      // joined, a value that starts with "--" is still the value
      {"--steps=--5", "--steps: '--5' is not a decimal integer"},
      {"--png=", "--png: '' is not a file name"},
      {"--frames=", "--frames: '' is not a folder name"},
      {"--cell-size=11", "--cell-size: '11' is out of range 1..10"},
      // a switch takes no value, in neither form
      {"--no-diffuse=1", "--no-diffuse: takes no value"},
      {"--no-diffuse=", "--no-diffuse: takes no value"},
      {"--help=1", "unknown option '--help=1'"},
      {"--bogus=1", "unknown option '--bogus=1'"},
      {"--=5", "unknown option '--=5'"},
  };
  for (const Case& c : cases) {
    // The argument stands between two good --steps. The one before shows that reading had begun
    // normally, the one after that a later good value does not clear the error.
    EXPECT_EQ(Parse({"--steps", "2", c.arg, "--steps", "3"}).error, c.error) << c.arg;
  }
}

TEST(BatchOptions, ControlCharactersInAValueAreShownEscapedOnOneLine) {
  const TParseResult r = Parse({"--steps", "1\n2\r"});
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.error.find('\n'), std::string::npos);
  EXPECT_EQ(r.error.find('\r'), std::string::npos);
  // The backslashes are doubled for the C++ literal: the message holds a real backslash, an x and
  // two hexadecimal digits. The line feed is 0A and the carriage return 0D, so the value reads
  // '1\x0A2\x0D' and stays on one line.
  EXPECT_NE(r.error.find("'1\\x0A2\\x0D'"), std::string::npos) << r.error;
}

// Reading ends at --help, so the unknown option after it is never seen. In the opposite order the
// unknown option is met first and the parse fails.
TEST(BatchOptions, HelpStopsTheReading) {
  EXPECT_TRUE(Parse({"--help"}).config.help);
  const TParseResult afterGood = Parse({"--steps", "5", "--help", "--bogus"});
  ASSERT_TRUE(afterGood.Ok()) << afterGood.error;
  EXPECT_TRUE(afterGood.config.help);
  const TParseResult afterBad = Parse({"--bogus", "--help"});
  EXPECT_FALSE(afterBad.Ok());
}

// There are two kinds of error here. One that shows in a single argument is reported when that
// argument is read, so the x before --help wins in the last check. One that needs the whole line,
// such as the panel of 3 pixels or the mark at column 99, is looked for only after the last
// argument, and --help ends the reading before that.
TEST(BatchOptions, HelpAnywhereBeforeAnErrorWins) {
  const TParseResult afterEquals = Parse({"--help", "--steps=5", "x"});
  ASSERT_TRUE(afterEquals.Ok()) << afterEquals.error;
  EXPECT_TRUE(afterEquals.config.help);
  // The panel is not checked either: --help is never refused for what went before it.
  const TParseResult noGrid = Parse({"--width", "3", "--mark", "99,0=1", "--help"});
  ASSERT_TRUE(noGrid.Ok()) << noGrid.error;
  EXPECT_TRUE(noGrid.config.help);
  EXPECT_EQ(Parse({"--steps", "x", "--help"}).error, "--steps: 'x' is not a decimal integer");
}

// --- the usage ------------------------------------------------------------------------------

/// One option as the usage must list it.
struct UsageRow {
  const char* option;
  const char* valueName;     ///< "" for a switch
  const char* range;         ///< "" when the option has none
  const char* shownDefault;  ///< "" when the option has none
};

// The rows stand in the order in which the usage lists the options, since they are compared index
// by index. A range has to be spelled as the usage prints it, and a default is the text that
// follows the word "default" there.
constexpr UsageRow kUsageRows[] = {
    {"--cell-size", "N", "1..10", "7"},
    {"--agents", "N", "-2147483648..2147483647", "175"},
    {"--width", "PX", "1..2147483647", "404"},
    {"--height", "PX", "1..2147483647", "404"},
    {"--steps", "N", "0..2147483647", "1000"},
    {"--seed", "N", "0..4294967295", "from the clock"},
    {"--angle", "DEG", "0..180", "45"},
    {"--wiggle", "DEG", "0..180", "40"},
    {"--strength", "N", "0..100", "20"},
    {"--sniff", "N", "0..100", "10"},
    {"--evaporate", "RATE", "0..1", "0.13"},
    {"--visibility", "N", "0..100", "3"},
    {"--rule", "roulette|hill", "", "hill"},
    {"--no-diffuse", "", "", "on"},
    {"--mark", "COL,ROW=VALUE", "0..2147483647", ""},
    {"--marks-out", "FILE", "", ""},
    {"--agents-out", "FILE", "", ""},
    {"--png", "FILE", "", ""},
    {"--gif", "FILE", "", ""},
    {"--frames", "DIR", "", ""},
    {"--every", "N", "1..2147483647", ""},
    {"--delay", "MS", "0..655350", "40"},
    {"--replay", "FILE", "", ""},
    {"--threads", "N", "1..1024", "the cores for a grid of 1048576 cells or more, else 1"},
    {"--help", "", "", ""},
};

/// One option's entry in the usage: "  --name VALUE  description", the description perhaps
/// going on over more lines.
struct UsageEntry {
  std::string option;
  std::string valueName;
  // Continuation lines are joined with one blank each, so that a phrase broken over two lines of
  // the usage can still be found as a whole.
  std::string text;
};

/// The entries of the option list, and everything else of the usage in `outside`.
std::vector<UsageEntry> ReadUsage(std::string_view usage, std::string& outside) {
  // The text is read line by line with one piece of state, whether the option list is open. It
  // opens at the line "Options:" and closes at an empty line. Inside it, two blanks and a dash
  // start an entry, and a deeper indent continues the last one. Whatever is not taken by an entry
  // falls through to `outside`, including the line "Options:" itself and the empty lines.
  std::vector<UsageEntry> entries;
  std::istringstream in{std::string(usage)};
  bool inList = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Options:") {
      inList = true;
    } else if (inList && line.starts_with("  -")) {
      UsageEntry entry;
      std::string_view rest = std::string_view(line).substr(2);
      entry.option = std::string(rest.substr(0, rest.find(' ')));
      rest.remove_prefix(entry.option.size());
      // One blank after the name means that a value name follows, two or more that the description
      // starts. From "--cell-size N  text" the rest is " N  text" and N is taken; after
      // "--no-diffuse  text" the second character is a blank and the value name stays empty.
      if (rest.size() > 1 && rest[0] == ' ' && rest[1] != ' ') {
        rest.remove_prefix(1);
        entry.valueName = std::string(rest.substr(0, rest.find(' ')));
        rest.remove_prefix(entry.valueName.size());
      }
      // If only blanks or nothing are left, the search returns npos, and substr would throw for a
      // start beyond the end. Limited to the size, it gives an empty description instead.
      entry.text = std::string(rest.substr(std::min(rest.find_first_not_of(' '), rest.size())));
      entries.push_back(entry);
      continue;
    } else if (inList && line.starts_with("   ") && !entries.empty()) {
      entries.back().text += ' ';
      entries.back().text += line.substr(line.find_first_not_of(' '));
      continue;
    } else if (line.empty()) {
      inList = false;
    }
    // The text is appended and never cleared, so a caller that looks at it has to pass in an empty
    // string.
    outside += line + "\n";
  }
  return entries;
}

/// Every range "LOW..HIGH" of whole numbers in the text, in order.
std::vector<std::string> Ranges(const std::string& text) {
  // The first group takes the character before the range, because this regex grammar cannot look
  // behind. It keeps the tail of a decimal such as 0.5..1 from counting as a range. The look-ahead
  // refuses a digit or a dot after the range, so a range with a full stop right behind it is not
  // found, and the usage has to be worded accordingly. The look-ahead consumes nothing, which
  // leaves a separator free for the next match. The object is static so that it is built only
  // once.
  static const std::regex kRange(R"((^|[^0-9.])(-?[0-9]+\.\.[0-9]+)(?![0-9.]))");
  std::vector<std::string> ranges;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kRange);
       it != std::sregex_iterator(); ++it) {
    // Group 2 is the range alone; the whole match would include the character in front, such as an
    // opening bracket.
    ranges.push_back((*it)[2]);
  }
  return ranges;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search goes on one character after the last hit, not after its end, so overlapping hits
  // count separately.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(BatchUsage, ListsEveryOptionWithItsRangeAndDefaultExactlyOnce) {
  std::string outside;
  const std::vector<UsageEntry> entries = ReadUsage(UsageText(), outside);
  // This has to stop the test: the loop indexes kUsageRows by the number of entries read and would
  // run past its end if the usage listed more.
  ASSERT_EQ(entries.size(), std::size(kUsageRows)) << UsageText();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const UsageRow& row = kUsageRows[i];
    const UsageEntry& entry = entries[i];
    EXPECT_EQ(entry.option, row.option);
    EXPECT_EQ(entry.valueName, row.valueName) << row.option;
    const std::vector<std::string> ranges = Ranges(entry.text);
    if (*row.range != '\0') {
      // The list of ranges is compared as a whole, so a second range in the same description fails
      // just as a wrong one does.
      EXPECT_EQ(ranges, std::vector<std::string>{row.range}) << row.option << ": " << entry.text;
    } else {
      EXPECT_TRUE(ranges.empty()) << row.option << ": " << entry.text;
    }
    if (*row.shownDefault != '\0') {
      // The two counts work together. The first wants the word with the right value once, the
      // second wants the word itself once, so the entry cannot name another default elsewhere.
      EXPECT_EQ(Count(entry.text, "default " + std::string(row.shownDefault)), 1u) << entry.text;
      EXPECT_EQ(Count(entry.text, "default"), 1u) << entry.text;
    } else {
      EXPECT_EQ(Count(entry.text, "default"), 0u) << entry.text;
    }
  }
  // The description and the notes repeat no range.
  EXPECT_TRUE(Ranges(outside).empty()) << outside;
  EXPECT_TRUE(outside.starts_with("Usage: trelvash-batch [OPTIONS]\n")) << outside;
}

TEST(BatchUsage, ListsTheOptionsTheParserKnows) {
  std::string outside;
  for (const UsageEntry& entry : ReadUsage(UsageText(), outside)) {
    // The option is given alone, and the answer tells what the parser makes of it. One that takes
    // a value must complain that it is missing; an option the parser did not know would give a
    // different message, and a switch must simply succeed.
    const TParseResult r = Parse({entry.option});
    if (entry.option == "--help") {
      EXPECT_TRUE(r.Ok() && r.config.help);
    } else if (entry.valueName.empty()) {
      EXPECT_TRUE(r.Ok()) << entry.option << ": " << r.error;
    } else {
      EXPECT_EQ(r.error, entry.option + ": missing value");
    }
  }
}

/// The usage tells the truth: each numeric option takes both ends of the range it shows and
/// refuses the numbers just outside, naming that range.
TEST(BatchUsage, TheRangesShownAreTheRangesRead) {
  std::string outside;
  for (const UsageEntry& entry : ReadUsage(UsageText(), outside)) {
    // The value names for plain numbers are let through. --mark shows a range as well, but a bare
    // number is not a mark, so it is left to the tests of its own.
    if (entry.valueName != "N" && entry.valueName != "PX" && entry.valueName != "DEG" &&
        entry.valueName != "RATE" && entry.valueName != "MS") {
      continue;
    }
    const std::vector<std::string> ranges = Ranges(entry.text);
    ASSERT_EQ(ranges.size(), 1u) << entry.option;
    const std::string& range = ranges[0];
    // With 64 bits the neighbours of the limits can be formed without overflow: -2147483649 below
    // the agents, 4294967296 above the seed. For the range 0..1 of the rate, the values tried are
    // -1, 0, 1 and 2.
    const std::int64_t low = std::stoll(range.substr(0, range.find("..")));
    const std::int64_t high = std::stoll(range.substr(range.find("..") + 2));
    for (const std::int64_t value : {low - 1, low, high, high + 1}) {
      // Cell size 1, so that any panel width or height of at least one pixel gives a grid.
      std::vector<std::string> args = {"--cell-size", "1", entry.option, std::to_string(value)};
      // The cell size put in front is dropped when it is the option under test, so that the number
      // tried stands there alone.
      if (entry.option == "--cell-size") args.erase(args.begin(), args.begin() + 2);
      // The frame options are read only with a GIF to make.
      if (entry.option == "--every") args.insert(args.end(), {"--gif", "g.gif"});
      // --delay needs a GIF, and a GIF needs --every. Without them even a delay at the edge of its
      // range would be refused, for another reason.
      if (entry.option == "--delay") args.insert(args.end(), {"--gif", "g.gif", "--every", "1"});
      const TParseResult r = Parse(args);
      const std::string refused = entry.option + ": '" + std::to_string(value) + "' is ";
      if (value == low || value == high) {
        EXPECT_TRUE(r.Ok()) << entry.option << " " << value << ": " << r.error;
      } else if (value > high) {
        // Above the range the message is compared in full, with the range exactly as the usage
        // prints it. This ties the two texts together: a limit changed in only one of them fails
        // here.
        EXPECT_EQ(r.error, refused + "out of range " + range);
      } else {
        // Below the range: out of it, or (a rate has no sign) not of the value's form.
        EXPECT_TRUE(r.error.starts_with(refused)) << r.error;
      }
    }
  }
}

// --- the grid ---------------------------------------------------------------------------------

struct GridCase {
  std::vector<std::string> args;
  std::int32_t cellsX;  ///< 0: refused
  // Not looked at when cellsX is 0, so a refused row says 0, 0 whichever side is too small.
  std::int32_t cellsY;
};

class PanelGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(PanelGrid, ColumnsAndRowsOrAnError) {
  const GridCase& p = GetParam();
  const TParseResult r = Parse(p.args);
  if (p.cellsX == 0) {
    ASSERT_FALSE(r.Ok());
    // The message may name either side, since the refused rows include both a narrow and a low
    // panel.
    EXPECT_TRUE(r.error.starts_with("--width") || r.error.starts_with("--height")) << r.error;
  } else {
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.config.cellsX, p.cellsX);
    EXPECT_EQ(r.config.cellsY, p.cellsY);
  }
}

// Each side is divided by the cell size and rounded to the nearest whole number, with ties going
// to the even one. At cell size 8, 404 gives 50.5 and so 50; at 3 it gives 134.67 and so 135. In
// the last row 2147483647 / 7 is 306783378.14. Such a panel has to be accepted, since only the
// numbers are worked out here and no world is built.
INSTANTIATE_TEST_SUITE_P(
    Table, PanelGrid,
    ::testing::Values(GridCase{{"--cell-size", "1"}, 404, 404},
                      GridCase{{"--cell-size", "8"}, 50, 50},
                      GridCase{{"--cell-size", "3"}, 135, 135},
                      GridCase{{"--cell-size", "10"}, 40, 40},
                      GridCase{{"--width", "100", "--height", "50"}, 14, 7},
                      // 3 / 7 rounds to 0: no column; 4 / 7 rounds to 1
                      GridCase{{"--width", "3"}, 0, 0}, GridCase{{"--width", "4"}, 1, 58},
                      GridCase{{"--height", "3"}, 0, 0},
                      // 4 / 8 = 0.5 goes to the even neighbour 0; 12 / 8 = 1.5 to 2
                      GridCase{{"--cell-size", "8", "--width", "4"}, 0, 0},
                      GridCase{{"--cell-size", "8", "--width", "12"}, 2, 50},
                      GridCase{{"--cell-size", "1", "--width", "1", "--height", "1"}, 1, 1},
                      GridCase{{"--width", "2147483647", "--height", "7"}, 306783378, 1}),
    [](const auto& info) { return testing_support::CaseNameOf(info.param.args); });

// --- marks --------------------------------------------------------------------------------------

TEST(MarkOption, CellsAreKeptInTheOrderGiven) {
  // The cell 3,4 is set twice and both settings have to stay, in their places; marks are neither
  // merged nor sorted. 57,57 is the last cell of the default grid. The last mark shows that all
  // three numbers take a sign, with -0 read as row 0.
  const TParseResult r = Parse({"--mark", "3,4=5", "--mark", "0,0=0", "--mark", "3,4=2147483647",
                                "--mark", "57,57=1", "--mark", "+1,-0=+2"});
  ASSERT_TRUE(r.Ok()) << r.error;
  const std::vector<TMarkSetting> expected = {
      {3, 4, 5}, {0, 0, 0}, {3, 4, 2147483647}, {57, 57, 1}, {1, 0, 2}};
  EXPECT_EQ(r.config.marks, expected);
}

TEST(MarkOption, TheGridIsCheckedOnceItsSizeIsKnown) {
  // The mark comes before the options that size the grid; the check still uses them.
  EXPECT_TRUE(Parse({"--mark", "39,39=1", "--cell-size", "10"}).Ok());
  // At cell size 10 the panel of 404 pixels has 40 cells a side, numbered 0 to 39, so 40 is the
  // first number outside. The panel of 100 x 50 below has 14 columns and 7 rows at cell size 7,
  // which makes 13,6 its last cell and 13,7 one row too far.
  EXPECT_FALSE(Parse({"--mark", "40,0=1", "--cell-size", "10"}).Ok());
  EXPECT_FALSE(Parse({"--mark", "0,40=1", "--cell-size", "10"}).Ok());
  EXPECT_TRUE(Parse({"--mark", "13,6=1", "--width", "100", "--height", "50"}).Ok());
  EXPECT_FALSE(Parse({"--mark", "13,7=1", "--width", "100", "--height", "50"}).Ok());
}

class BadMark : public ::testing::TestWithParam<const char*> {};

TEST_P(BadMark, IsRefusedWithItsText) {
  const TParseResult r = Parse({"--mark", GetParam()});
  ASSERT_FALSE(r.Ok());
  EXPECT_NE(r.error.find("--mark"), std::string::npos);
  EXPECT_NE(r.error.find(InQuotes(GetParam())), std::string::npos) << r.error;
}

// The first two texts are well formed and fail only against the default grid of 58 x 58. The
// others already fail as text or number: a negative or too large part, a missing or surplus one, a
// blank, a hexadecimal digit string. For the empty text, the message has to show the empty pair of
// quotes.
INSTANTIATE_TEST_SUITE_P(Table, BadMark,
                         ::testing::Values("58,0=1", "0,58=1", "-1,0=1", "0,-1=1", "2147483648,0=1",
                                           "99999999999,0=1", "0,0=-1", "0,0=2147483648", "0,0",
                                           "0=1", "1,2,3=4", "0,0=1=2", "=1,2", ",0=1", "0,=1",
                                           "0,0=", "a,b=c", "0x1,0=1", " 1,0=1", "1,0=1 ", "1, 0=1",
                                           ""),
                         testing_support::ByCase());

}  // namespace
}  // namespace trelvash::batch
