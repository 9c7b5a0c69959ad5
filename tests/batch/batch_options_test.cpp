// The command line of trelvash-batch, read without starting a process.
#include "tools/batch_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvash::batch {
namespace {

TParseResult Parse(const std::vector<std::string>& args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  return ParseBatchArgs(views);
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
  EXPECT_EQ(c.params.evaporateRate, 0.13L);
  EXPECT_EQ(c.params.visibilityThreshold, 3);
  EXPECT_EQ(c.params.sniffRule, TSniffRule::HillClimbing);
  EXPECT_TRUE(c.params.diffuseOn);
  EXPECT_TRUE(c.marks.empty());
  EXPECT_FALSE(c.marksOut || c.agentsOut || c.png);
  EXPECT_FALSE(c.help);
  EXPECT_EQ(c.cellsX, 58);
  EXPECT_EQ(c.cellsY, 58);
}

// --- integers ------------------------------------------------------------------------------

/// The value an integer option sets.
std::int64_t IntField(const TBatchConfig& c, const std::string& option) {
  if (option == "--cell-size") return c.cellSize;
  if (option == "--agents") return c.agents;
  if (option == "--width") return c.width;
  if (option == "--height") return c.height;
  if (option == "--steps") return c.steps;
  if (option == "--seed") return c.seed ? std::int64_t{*c.seed} : -1;
  if (option == "--angle") return c.params.angleThreshold;
  if (option == "--wiggle") return c.params.wiggleThreshold;
  if (option == "--strength") return c.params.markStrength;
  if (option == "--sniff") return c.params.sniffThreshold;
  if (option == "--visibility") return c.params.visibilityThreshold;
  ADD_FAILURE() << "no field for " << option;
  return 0;
}

struct IntCase {
  const char* option;
  const char* text;
  std::optional<std::int64_t> expected;  ///< empty: refused
};

class IntegerOptions : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerOptions, AcceptOrRefuse) {
  const IntCase& p = GetParam();
  // A wide panel, so that --cell-size alone decides and --width 1 at cell size 1 is fine.
  std::vector<std::string> args = {p.option, p.text};
  if (std::string(p.option) == "--width" || std::string(p.option) == "--height") {
    args.insert(args.begin(), {"--cell-size", "1"});
  }
  const TParseResult r = Parse(args);
  if (p.expected) {
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(IntField(r.config, p.option), *p.expected);
  } else {
    ASSERT_FALSE(r.Ok());
    // One line naming the option and showing the value as given.
    EXPECT_NE(r.error.find(p.option), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("'" + std::string(p.text) + "'"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}

constexpr std::int64_t kMax32 = 2147483647;
constexpr std::int64_t kMin32 = -2147483648LL;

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
        IntCase{"--angle", "0", 0}, IntCase{"--angle", "180", 180}, IntCase{"--angle", "181", {}},
        IntCase{"--angle", "-1", {}}, IntCase{"--wiggle", "0", 0}, IntCase{"--wiggle", "180", 180},
        IntCase{"--wiggle", "181", {}}, IntCase{"--strength", "0", 0},
        IntCase{"--strength", "100", 100}, IntCase{"--strength", "101", {}},
        IntCase{"--sniff", "0", 0}, IntCase{"--sniff", "100", 100}, IntCase{"--sniff", "101", {}},
        IntCase{"--visibility", "0", 0}, IntCase{"--visibility", "100", 100},
        IntCase{"--visibility", "101", {}}, IntCase{"--visibility", "-1", {}}));

// --- the evaporation rate --------------------------------------------------------------------

struct RateCase {
  const char* text;
  std::optional<long double> expected;
};

class EvaporateOption : public ::testing::TestWithParam<RateCase> {};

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
    EXPECT_NE(r.error.find("'" + std::string(p.text) + "'"), std::string::npos) << r.error;
  }
}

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
                      RateCase{"nan", {}}));

TEST(BatchOptions, RateDefaultIsTheNearestExtendedValueTo013) {
  EXPECT_NE(Parse({}).config.params.evaporateRate, static_cast<long double>(0.13));
}

// --- words and switches -----------------------------------------------------------------------

TEST(BatchOptions, RuleNamesTheSniffRule) {
  EXPECT_EQ(Parse({"--rule", "roulette"}).config.params.sniffRule, TSniffRule::RouletteWheel);
  EXPECT_EQ(Parse({"--rule", "hill"}).config.params.sniffRule, TSniffRule::HillClimbing);
  for (const char* bad : {"Hill", "hill ", "", "1", "2", "roulette-wheel"}) {
    const TParseResult r = Parse({"--rule", bad});
    EXPECT_FALSE(r.Ok()) << bad;
    EXPECT_NE(r.error.find("--rule"), std::string::npos);
  }
}

TEST(BatchOptions, NoDiffuseSwitchesDiffusionOffAndTakesNoValue) {
  const TParseResult r = Parse({"--no-diffuse", "--steps", "3"});
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_FALSE(r.config.params.diffuseOn);
  EXPECT_EQ(r.config.steps, 3);
}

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

TEST(BatchOptions, AnEarlierBadValueIsNotMendedByALaterGoodOne) {
  EXPECT_FALSE(Parse({"--steps", "x", "--steps", "5"}).Ok());
}

// --- missing values and unknown options ---------------------------------------------------------

class MissingValue : public ::testing::TestWithParam<const char*> {};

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
                                           "--mark", "--marks-out", "--agents-out", "--png"));

TEST(BatchOptions, UnknownOptionsAndStrayArgumentsAreNamed) {
  for (const char* arg :
       {"--bogus", "--Steps", "--steps=5", "-s", "-", "--", "--help=1", "7", "steps"}) {
    const TParseResult r = Parse({"--steps", "2", arg});
    ASSERT_FALSE(r.Ok()) << arg;
    EXPECT_NE(r.error.find("'" + std::string(arg) + "'"), std::string::npos) << r.error;
  }
}

TEST(BatchOptions, ControlCharactersInAValueAreShownEscapedOnOneLine) {
  const TParseResult r = Parse({"--steps", "1\n2\r"});
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.error.find('\n'), std::string::npos);
  EXPECT_EQ(r.error.find('\r'), std::string::npos);
  EXPECT_NE(r.error.find("'1\\x0A2\\x0D'"), std::string::npos) << r.error;
}

TEST(BatchOptions, HelpStopsTheReading) {
  EXPECT_TRUE(Parse({"--help"}).config.help);
  const TParseResult afterGood = Parse({"--steps", "5", "--help", "--bogus"});
  ASSERT_TRUE(afterGood.Ok()) << afterGood.error;
  EXPECT_TRUE(afterGood.config.help);
  const TParseResult afterBad = Parse({"--bogus", "--help"});
  EXPECT_FALSE(afterBad.Ok());
}

// --- the grid ---------------------------------------------------------------------------------

struct GridCase {
  std::vector<std::string> args;
  std::int32_t cellsX;  ///< 0: refused
  std::int32_t cellsY;
};

class PanelGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(PanelGrid, ColumnsAndRowsOrAnError) {
  const GridCase& p = GetParam();
  const TParseResult r = Parse(p.args);
  if (p.cellsX == 0) {
    ASSERT_FALSE(r.Ok());
    EXPECT_TRUE(r.error.starts_with("--width") || r.error.starts_with("--height")) << r.error;
  } else {
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.config.cellsX, p.cellsX);
    EXPECT_EQ(r.config.cellsY, p.cellsY);
  }
}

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
                      GridCase{{"--width", "2147483647", "--height", "7"}, 306783378, 1}));

// --- marks --------------------------------------------------------------------------------------

TEST(MarkOption, CellsAreKeptInTheOrderGiven) {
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
  EXPECT_NE(r.error.find("'" + std::string(GetParam()) + "'"), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Table, BadMark,
                         ::testing::Values("58,0=1", "0,58=1", "-1,0=1", "0,-1=1", "2147483648,0=1",
                                           "99999999999,0=1", "0,0=-1", "0,0=2147483648", "0,0",
                                           "0=1", "1,2,3=4", "0,0=1=2", "=1,2", ",0=1", "0,=1",
                                           "0,0=", "a,b=c", "0x1,0=1", " 1,0=1", "1,0=1 ", "1, 0=1",
                                           ""));

}  // namespace
}  // namespace trelvash::batch
