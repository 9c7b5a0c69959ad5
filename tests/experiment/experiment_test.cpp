// The experiment file: its keys and values, the combinations in nested order, the seeds,
// the recorded steps, the ranges without drift, and one line naming the key for every bad
// file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/experiment.h"
#include "tests/support/case_name.h"
#include "tools/batch_options.h"

namespace trelvash::sweep {
namespace {

using Strings = std::vector<std::string>;

// Parses a text that the test expects to be good. GoogleTest's ASSERT macros return without a
// value, so a function with a result has to use EXPECT: after a failure the test goes on with
// whatever experiment the result holds, and the parser's message is printed first.
TSweepExperiment Parsed(const std::string& text) {
  const TExperimentResult r = ParseExperiment(text, "exp.toml");
  EXPECT_TRUE(r.Ok()) << r.error;
  return r.experiment;
}

// Collects the values as the texts shown for them, not as numbers, so a comparison also catches a
// value with the wrong digits, such as 0.30000000000000004 for 0.3.
Strings Values(const TOption& option) {
  Strings values;
  for (const TOptionValue& value : option.values) values.push_back(value.shown);
  return values;
}

// --- good files
// ------------------------------------------------------------------------------------

TEST(Experiment, DefaultsWithoutKeys) {
  // An empty text is a valid experiment. With nothing varied there is one combination, the empty
  // one, and with one repetition that makes one run.
  const TSweepExperiment e = Parsed("");
  EXPECT_EQ(e.steps, 1000);
  EXPECT_EQ(e.repetitions, 1);
  EXPECT_EQ(e.seed, 1u);
  EXPECT_EQ(e.recordEvery, 50);
  EXPECT_EQ(e.Runs(), 1);
  // The seed and the steps are passed on even when the file leaves them out, so a run does not
  // depend on the batch runner's own defaults for them.
  EXPECT_EQ(e.Arguments(0), (Strings{"--seed", "1", "--steps", "1000"}));
}

TEST(Experiment, KeysKeepTheOrderOfTheFileNotOfTheAlphabet) {
  // toml++ keeps a table's keys sorted; the order written comes from their places.
  const TSweepExperiment e = Parsed(R"(steps = 10
[vary]
wiggle = [10, 20]
agents = [5]
angle = [30, 40, 50]
[fixed]
visibility = 4
cell-size = 5
)");
  // Later checks index varied[0] to varied[2], so the size has to hold before the test goes on.
  ASSERT_EQ(e.varied.size(), 3u);
  EXPECT_EQ(e.varied[0].name, "wiggle");
  EXPECT_EQ(e.varied[1].name, "agents");
  EXPECT_EQ(e.varied[2].name, "angle");
  EXPECT_EQ(e.ColumnNames(), (Strings{"wiggle", "agents", "angle", "visibility", "cell-size"}));
  // Sorted keys would give agents, angle, wiggle and cell-size before visibility. Run 0 takes the
  // first value of each varied key, hence wiggle 10 and angle 30 from lists that go on.
  EXPECT_EQ(e.Arguments(0),
            (Strings{"--wiggle", "10", "--agents", "5", "--angle", "30", "--visibility", "4",
                     "--cell-size", "5", "--seed", "1", "--steps", "10"}));
}

TEST(Experiment, CombinationsNestTheFirstKeySlowestAndRepetitionsInnermost) {
  const TSweepExperiment e = Parsed(R"(repetitions = 2
seed = 100
[vary]
evaporate = [0.05, 0.25]
agents = [10, 20, 30]
)");
  // 2 rates times 3 agent counts make 6 combinations, and 2 repetitions of each make 12 runs. The
  // loop below indexes a table of 12 rows, so a wrong count ends the test here.
  ASSERT_EQ(e.Combinations(), 6);
  ASSERT_EQ(e.Runs(), 12);
  struct Expected {
    std::int64_t combination, repetition;
    const char* evaporate;
    const char* agents;
  };
  // The run number counts like an odometer: combination = run / 2, repetition = run % 2, and
  // within a combination the agents index is combination % 3 and the evaporate index combination /
  // 3. Run 7 is thus combination 3, repetition 1, with evaporate index 1 and agents index 0: 0.25
  // and 10.
  const Expected expected[] = {{0, 0, "0.05", "10"}, {0, 1, "0.05", "10"}, {1, 0, "0.05", "20"},
                               {1, 1, "0.05", "20"}, {2, 0, "0.05", "30"}, {2, 1, "0.05", "30"},
                               {3, 0, "0.25", "10"}, {3, 1, "0.25", "10"}, {4, 0, "0.25", "20"},
                               {4, 1, "0.25", "20"}, {5, 0, "0.25", "30"}, {5, 1, "0.25", "30"}};
  for (std::int64_t run = 0; run < 12; ++run) {
    const Expected& x = expected[run];
    const TRunPlace place = e.Place(run);
    EXPECT_EQ(place.combination, x.combination) << run;
    EXPECT_EQ(place.repetition, x.repetition) << run;
    // The seed is the base plus the run number, not plus the repetition, so runs of different
    // combinations get different seeds too: run 7 has seed 107.
    EXPECT_EQ(place.seed, 100u + static_cast<std::uint32_t>(run));
    EXPECT_EQ(e.Shown(run), (Strings{x.evaporate, x.agents})) << run;
    EXPECT_EQ(e.Arguments(run), (Strings{"--evaporate", x.evaporate, "--agents", x.agents, "--seed",
                                         std::to_string(100 + run), "--steps", "1000"}))
        << run;
  }
}

TEST(Experiment, SeedsWrapModulo2To32) {
  // The base is two below 2^32, so run 1 still fits with 4294967295 and run 2 comes to 2^32, which
  // wraps to 0 and is a seed like the others.
  const TSweepExperiment e = Parsed("seed = 4294967294\nrepetitions = 4\n");
  EXPECT_EQ(e.Place(0).seed, 4294967294u);
  EXPECT_EQ(e.Place(1).seed, 4294967295u);
  EXPECT_EQ(e.Place(2).seed, 0u);
  EXPECT_EQ(e.Place(3).seed, 1u);
  // With no options set, the arguments begin with --seed, so index 1 is its value. The wrapped
  // seed has to reach the command line too, not 4294967296, which is out of range for a seed.
  EXPECT_EQ(e.Arguments(2)[1], "0");
}

// One range and the texts it must expand to. The range is TOML source, pasted after the option's
// name, so a case can choose how its numbers are written, for example 5e-2.
struct RangeCase {
  const char* name;
  const char* option;
  const char* range;
  Strings values;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RangeCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.name;
}

class Ranges : public testing::TestWithParam<RangeCase> {};

// Each case makes a file with a single varied key, so the values of varied[0] are those of the
// range and nothing else.
TEST_P(Ranges, GiveExactValuesAsTheBatchRunnerReadsThem) {
  const RangeCase& c = GetParam();
  const TSweepExperiment e = Parsed(std::string("[vary]\n") + c.option + " = " + c.range + "\n");
  ASSERT_EQ(e.varied.size(), 1u);
  EXPECT_EQ(Values(e.varied[0]), c.values);
}

// The end belongs to the range when a step lands on it: 100 to 800 by 100 gives 800. Otherwise the
// values stop below it: after 1, 5, 9 the next would be 13, above 10. For decimals, adding up
// doubles would pass 0.3 on the third tenth and lose the last value. The step may have more
// decimal places than the ends: 0 to 0.01 by 0.0025 is four steps, five values. Exponents are read
// but the values are shown as plain decimals.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ranges,
    testing::Values(
        RangeCase{"Integers",
                  "agents",
                  "{ from = 100, to = 800, step = 100 }",
                  {"100", "200", "300", "400", "500", "600", "700", "800"}},
        RangeCase{"IntegersStopBeforeAnOvershoot",
                  "agents",
                  "{ from = 1, to = 10, step = 4 }",
                  {"1", "5", "9"}},
        RangeCase{"OneValue", "cell-size", "{ from = 3, to = 3, step = 1 }", {"3"}},
        RangeCase{
            "NegativeIntegers", "agents", "{ from = -2, to = 2, step = 2 }", {"-2", "0", "2"}},
        // 0.1 + 0.1 + 0.1 is 0.30000000000000004 in binary floating point.
        RangeCase{"TenthsWithoutDrift",
                  "evaporate",
                  "{ from = 0.1, to = 0.3, step = 0.1 }",
                  {"0.1", "0.2", "0.3"}},
        RangeCase{"HundredthsWithoutDrift",
                  "evaporate",
                  "{ from = 0.05, to = 0.25, step = 0.05 }",
                  {"0.05", "0.1", "0.15", "0.2", "0.25"}},
        RangeCase{"IntegersForADecimal", "evaporate", "{ from = 0, to = 1, step = 1 }", {"0", "1"}},
        RangeCase{"MixedPlaces",
                  "evaporate",
                  "{ from = 0, to = 0.01, step = 0.0025 }",
                  {"0", "0.0025", "0.005", "0.0075", "0.01"}},
        RangeCase{"ExponentNotation",
                  "evaporate",
                  "{ from = 5e-2, to = 1e-1, step = 2.5e-2 }",
                  {"0.05", "0.075", "0.1"}}),
    trelvash::testing_support::ByCase());

TEST(Experiment, ValuesAreTheTextsTheBatchRunnerReads) {
  const TSweepExperiment e = Parsed(R"(
[fixed]
evaporate = 0.13
rule = "roulette"
no-diffuse = true
mark = ["1,2=255", "3,4=9"]
[vary]
angle = [0, 180]
)");
  // Varied keys come before fixed ones even though [fixed] stands first in this file. A flag that
  // is true becomes the bare option without a value, and a list of marks repeats --mark for each
  // entry. Run 1 takes the second angle, and its seed is 1 + 1 = 2.
  EXPECT_EQ(e.Arguments(1),
            (Strings{"--angle", "180", "--evaporate", "0.13", "--rule", "roulette", "--no-diffuse",
                     "--mark", "1,2=255", "--mark", "3,4=9", "--seed", "2", "--steps", "1000"}));
  // There is one text for each column, in the order of the arguments, so the two marks are joined
  // by a space, and the flag, which has no value on the command line, is shown as true.
  EXPECT_EQ(e.Shown(1), (Strings{"180", "0.13", "roulette", "true", "1,2=255 3,4=9"}));
}

TEST(Experiment, AFlagThatIsFalseGivesNoArgumentAndMarkValuesMayBeLists) {
  // A mark value may itself be a list because --mark can be repeated. The outer list therefore has
  // three values, of zero, one and two marks, and with the two flag values there are 6 runs.
  const TSweepExperiment e = Parsed(R"(
[vary]
no-diffuse = [false, true]
mark = [[], "5,5=100", ["1,1=7", "2,2=8"]]
)");
  // Run 0 combines false with the empty list, and neither leaves a trace in the arguments: no
  // option with an empty value and no --no-diffuse.
  EXPECT_EQ(e.Arguments(0), (Strings{"--seed", "1", "--steps", "1000"}));
  EXPECT_EQ(e.Arguments(2),
            (Strings{"--mark", "1,1=7", "--mark", "2,2=8", "--seed", "3", "--steps", "1000"}));
  // Run 4 is 1 * 3 + 1: the second flag value, true, with the second mark value, the single
  // string.
  EXPECT_EQ(e.Arguments(4),
            (Strings{"--no-diffuse", "--mark", "5,5=100", "--seed", "5", "--steps", "1000"}));
  EXPECT_EQ(e.Shown(5), (Strings{"true", "1,1=7 2,2=8"}));
}

TEST(Experiment, RecordedStepsAreTheMultiplesAndTheLast) {
  struct Case {
    std::int32_t steps, every;
    std::vector<std::int32_t> recorded;
  };
  // Steps are numbered from 0, so the last one is steps - 1. Of 100 steps, 0 and 50 are multiples
  // of 50 and 99 is added as the last; of 101, step 100 is both and is recorded once. An interval
  // longer than the run leaves the first and the last step.
  const Case cases[] = {
      {1, 50, {0}},      {100, 50, {0, 50, 99}}, {101, 50, {0, 50, 100}}, {5, 1, {0, 1, 2, 3, 4}},
      {7, 3, {0, 3, 6}}, {3, 1000, {0, 2}}};
  for (const Case& c : cases) {
    const TSweepExperiment e = Parsed("steps = " + std::to_string(c.steps) +
                                      "\nrecord-every = " + std::to_string(c.every) + "\n");
    std::vector<std::int32_t> recorded;
    for (std::int32_t step = 0; step < c.steps; ++step) {
      if (e.Records(step)) recorded.push_back(step);
    }
    EXPECT_EQ(recorded, c.recorded) << c.steps << " every " << c.every;
    // The count is asked for separately from Records, so the two must agree, also where the last
    // step is a multiple and must not be counted twice.
    EXPECT_EQ(e.RecordedSteps(), static_cast<std::int64_t>(c.recorded.size()));
  }
}

TEST(Experiment, EveryOptionOfTheBatchRunnerIsKnown) {
  // The batch runner's usage lists its options; each is either one an experiment sets or
  // one it refuses. A new option of the batch runner must be given a kind here.
  std::istringstream usage{std::string(batch::UsageText())};
  int found = 0;
  for (std::string line; std::getline(usage, line);) {
    // Only lines that start with two spaces and two hyphens introduce an option; the rest of the
    // usage text is passed over.
    if (!line.starts_with("  --")) continue;
    // The name begins after the four characters of "  --" and ends before the first one that is
    // neither a lowercase letter nor a hyphen. If the name runs to the end of the line, npos - 4
    // is still a huge length and substr takes what is left.
    const std::string name =
        line.substr(4, line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 4) - 4);
    ++found;
    EXPECT_TRUE(OptionKind(name).has_value()) << "--" << name;
  }
  // Without a lower bound the test would pass with nothing checked if the layout of the usage
  // changed and no line matched above.
  EXPECT_GE(found, 24);
}

TEST(Experiment, FiguresBoundTheLargestRun) {
  const TSweepExperiment e = Parsed(R"(
steps = 10
[vary]
cell-size = [1, 10]
[fixed]
width = 100
height = 50
agents = 7
)");
  // The largest grid comes from cell size 1, which gives 100 x 50 = 5000 cells; cell size 10 gives
  // only 10 x 5 = 50. The maximum has to be taken over the combinations, not from the last one.
  EXPECT_EQ(e.figures.maxCells, 100 * 50);
  // A lower bound of 8 bytes for each cell, 40,000 here, rather than an exact figure, so the
  // estimate may grow without breaking the test.
  EXPECT_GT(e.figures.maxRunBytes, 100 * 50 * 4 * 2);
  EXPECT_GT(e.figures.stepsTableBytes, 0);
  EXPECT_GT(e.figures.runsTableBytes, 0);
}

// A run can be described in two ways: directly by RunDescription, or as arguments that the batch
// runner parses. Both must give the same run, or the arguments shown for it would not reproduce
// it. A field added to the description needs a comparison here as well.
TEST(Experiment, EachRunsDescriptionIsTheOneItsArgumentsGive) {
  // The values are picked to strain the conversion: the seed wraps to 0 at run 1, the rates come
  // from a decimal range, one mark value is a list, and the flag has to arrive as diffuseOn.
  const TSweepExperiment e = Parsed(R"(
steps = 12
repetitions = 2
seed = 4294967295
[vary]
evaporate = { from = 0.1, to = 0.3, step = 0.1 }
rule = ["roulette", "hill"]
mark = ["1,2=3", ["4,5=6", "7,8=9"]]
[fixed]
cell-size = 4
width = 120
no-diffuse = true
agents = -5
)");
  ASSERT_EQ(e.Runs(), 3 * 2 * 2 * 2);
  for (std::int64_t run = 0; run < e.Runs(); ++run) {
    const std::vector<std::string> args = e.Arguments(run);
    // The views point into the strings of args, which therefore has to outlive the parsing.
    const std::vector<std::string_view> views(args.begin(), args.end());
    const batch::TParseResult parsed = batch::ParseBatchArgs(views);
    ASSERT_TRUE(parsed.Ok()) << parsed.error;
    const run::TRunDescription description = e.RunDescription(run);
    const run::TRunDescription& expected = parsed.config;
    EXPECT_EQ(description.cellSize, expected.cellSize) << run;
    EXPECT_EQ(description.agents, expected.agents) << run;
    EXPECT_EQ(description.width, expected.width) << run;
    EXPECT_EQ(description.height, expected.height) << run;
    EXPECT_EQ(description.steps, expected.steps) << run;
    EXPECT_EQ(description.seed, expected.seed) << run;
    EXPECT_EQ(description.marks, expected.marks) << run;
    // An exact comparison of floating-point numbers on purpose: the text of a rate must read back
    // as the very number that the description holds.
    EXPECT_EQ(description.params.evaporateRate, expected.params.evaporateRate) << run;
    EXPECT_EQ(description.params.sniffRule, expected.params.sniffRule) << run;
    EXPECT_EQ(description.params.diffuseOn, expected.params.diffuseOn) << run;
  }
}

TEST(Experiment, TheCheckEndsOnAStopRequest) {
  const std::string text = "[vary]\nagents = { from = 1, to = 100, step = 1 }\n";
  // The flag is set before the call, so the result does not depend on timing. It is passed by
  // pointer as the last parameter, which is why the limit of runs is spelled out before it.
  const TStopFlag stop{true};
  const TExperimentResult stopped = ParseExperiment(text, "exp.toml", kMaxRuns, &stop);
  EXPECT_TRUE(stopped.stopped);
  // A stopped check also carries an error text, so the field `stopped` is what tells it apart from
  // a bad file.
  EXPECT_EQ(stopped.error, kStopped);
  // A flag that is given but not set must not change the outcome.
  const TStopFlag goOn{false};
  const TExperimentResult checked = ParseExperiment(text, "exp.toml", kMaxRuns, &goOn);
  EXPECT_TRUE(checked.Ok()) << checked.error;
  EXPECT_FALSE(checked.stopped);
}

// --- bad files
// -------------------------------------------------------------------------------------

struct BadCase {
  const char* name;
  const char* text;
  const char* start;  ///< what the message starts with: "exp.toml:LINE: [table] key"
  const char* says;   ///< a part of the rest of the message
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class BadFiles : public testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, AreRefusedWithOneLineNamingTheKey) {
  // The start pins the file, the line and the key; the second text pins the reason without fixing
  // the whole wording. The message must have no line break, whatever it quotes from the file.
  const BadCase& c = GetParam();
  const TExperimentResult r = ParseExperiment(c.text, "exp.toml");
  ASSERT_FALSE(r.Ok());
  EXPECT_TRUE(r.error.starts_with(c.start)) << r.error;
  EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFiles,
    testing::Values(
        BadCase{"TomlSyntax", "steps = 10\nseed = \n", "exp.toml:2: ", ""},
        BadCase{"UnknownKey", "steps = 10\nstep = 10\n", "exp.toml:2: unknown key 'step'",
                "the keys are"},
        BadCase{"StepsZero", "steps = 0\n", "exp.toml:1: steps", "out of range 1..2147483647"},
        BadCase{"StepsText", "steps = \"10\"\n", "exp.toml:1: steps", "expected an integer"},
        BadCase{"RepetitionsZero", "repetitions = 0\n", "exp.toml:1: repetitions", "out of range"},
        BadCase{"NegativeSeed", "seed = -1\n", "exp.toml:1: seed", "out of range 0..4294967295"},
        BadCase{"SeedAbove32Bits", "seed = 4294967296\n", "exp.toml:1: seed", "out of range"},
        BadCase{"RecordEveryZero", "record-every = 0\n", "exp.toml:1: record-every",
                "out of range"},
        BadCase{"VaryNotATable", "vary = 3\n", "exp.toml:1: vary", "expected a table"},
        BadCase{"UnknownOption", "[fixed]\ncolour = 3\n", "exp.toml:2: [fixed] colour",
                "unknown option"},
        BadCase{"UnknownVariedOption", "[vary]\nspeed = [1]\n", "exp.toml:2: [vary] speed",
                "unknown option"},
        BadCase{"RefusedSeed", "[fixed]\nseed = 3\n", "exp.toml:2: [fixed] seed", "not allowed"},
        BadCase{"RefusedSteps", "[vary]\nsteps = [3, 4]\n", "exp.toml:2: [vary] steps",
                "not allowed"},
        BadCase{"RefusedHelp", "[fixed]\nhelp = true\n", "exp.toml:2: [fixed] help", "not allowed"},
        BadCase{"RefusedMarksOut", "[fixed]\nmarks-out = \"m.txt\"\n",
                "exp.toml:2: [fixed] marks-out", "not allowed"},
        BadCase{"RefusedAgentsOut", "[fixed]\nagents-out = \"a.txt\"\n",
                "exp.toml:2: [fixed] agents-out", "not allowed"},
        BadCase{"RefusedGif", "[fixed]\ngif = \"run.gif\"\n", "exp.toml:2: [fixed] gif",
                "not allowed"},
        BadCase{"RefusedEvery", "[vary]\nevery = [10, 20]\n", "exp.toml:2: [vary] every",
                "not allowed"},
        BadCase{"RefusedReplay", "[fixed]\nreplay = \"s.trelvash-session\"\n",
                "exp.toml:2: [fixed] replay", "not allowed"},
        BadCase{"RefusedPng", "[vary]\npng = [\"a.png\"]\n", "exp.toml:2: [vary] png",
                "--png-every-run"},
        BadCase{"RefusedFrames", "[fixed]\nframes = \"f\"\n", "exp.toml:2: [fixed] frames",
                "no output file per run"},
        BadCase{"RefusedDelay", "[vary]\ndelay = [10, 20]\n", "exp.toml:2: [vary] delay",
                "goes with --gif"},
        BadCase{"WrongTypeFixed", "[fixed]\ncell-size = \"4\"\n", "exp.toml:2: [fixed] cell-size",
                "expected an integer, got a string"},
        BadCase{"WrongTypeFlag", "[fixed]\nno-diffuse = \"yes\"\n",
                "exp.toml:2: [fixed] no-diffuse", "expected true or false"},
        BadCase{"WrongTypeRule", "[fixed]\nrule = 1\n", "exp.toml:2: [fixed] rule",
                "expected a string"},
        BadCase{"WrongTypeInAList", "[vary]\nagents = [1,\n  \"2\"]\n",
                "exp.toml:3: [vary] agents, value 2 of the list", "expected an integer"},
        BadCase{"DecimalForAnInteger", "[vary]\nagents = [1.5]\n", "exp.toml:2: [vary] agents",
                "expected an integer, got a decimal"},
        BadCase{"AListInFixed", "[fixed]\nagents = [1, 2]\n", "exp.toml:2: [fixed] agents",
                "go in [vary]"},
        BadCase{"AValueInVary", "[vary]\nagents = 5\n", "exp.toml:2: [vary] agents",
                "expected a list of values or { from, to, step }"},
        BadCase{"EmptyList", "[vary]\nagents = []\n", "exp.toml:2: [vary] agents", "empty list"},
        BadCase{"StepZero", "[vary]\nagents = { from = 1, to = 5, step = 0 }\n",
                "exp.toml:2: [vary] agents", "step 0 must be above 0"},
        BadCase{"NegativeStep", "[vary]\nevaporate = { from = 0.5, to = 0.1, step = -0.1 }\n",
                "exp.toml:2: [vary] evaporate", "must be above 0"},
        BadCase{"ToBelowFrom", "[vary]\nagents = { from = 20, to = 10, step = 1 }\n",
                "exp.toml:2: [vary] agents", "to 10 is below from 20"},
        BadCase{"RangeWithoutStep", "[vary]\nagents = { from = 1, to = 5 }\n",
                "exp.toml:2: [vary] agents", "no 'step'"},
        BadCase{"RangeWithAnUnknownKey", "[vary]\nagents = { from = 1, to = 5, by = 1 }\n",
                "exp.toml:2: [vary] agents", "unknown key 'by'"},
        BadCase{"DecimalRangeForAnInteger", "[vary]\nagents = { from = 1, to = 5, step = 0.5 }\n",
                "exp.toml:2: [vary] agents.step", "expected an integer"},
        BadCase{"RangeOfText", "[vary]\nrule = { from = 1, to = 2, step = 1 }\n",
                "exp.toml:2: [vary] rule", "only for numbers"},
        BadCase{"TooManyValues", "[vary]\nagents = { from = 0, to = 2000000000, step = 1 }\n",
                "exp.toml:2: [vary] agents", "more than 1000000 values"},
        BadCase{"TooManyRuns",
                "repetitions = 1000\n[vary]\nagents = { from = 0, to = 999, step = 1 }\nangle = "
                "[1, 2]\n",
                "exp.toml: ", "more than 1000000 runs"},
        // from + i * step stays within the range while i * step does not fit in 64 signed
        // bits; the values are made without an overflow (UndefinedBehaviorSanitizer checks).
        BadCase{"RangeAcrossTheWhole64Bits",
                "[vary]\nagents = { from = -9000000000000000000, to = 9000000000000000000, "
                "step = 1000000000000000000 }\n",
                "exp.toml:2: [vary] agents", "'-9000000000000000000' is out of range"},
        BadCase{"BothFixedAndVaried", "[fixed]\nagents = 5\n[vary]\nagents = [1, 2]\n",
                "exp.toml:4: [vary] agents", "also in [fixed]"},
        BadCase{"NotANumber", "[fixed]\nevaporate = nan\n", "exp.toml:2: [fixed] evaporate",
                "is no number"},
        BadCase{"MarkOfANumber", "[fixed]\nmark = [\"1,1=5\", 7]\n", "exp.toml:2: [fixed] mark",
                "expected a string COL,ROW=VALUE"},
        // Out of the batch runner's ranges: its own message, with the key and the value's line.
        BadCase{"CellSizeOutOfRange", "[vary]\ncell-size = [1,\n  2,\n  11]\n",
                "exp.toml:4: [vary] cell-size", "'11' is out of range 1..10"},
        BadCase{"RateAboveOne", "[fixed]\nevaporate = 1.5\n", "exp.toml:2: [fixed] evaporate",
                "'1.5' is out of range 0..1"},
        BadCase{"NegativeRate", "[vary]\nevaporate = { from = -0.1, to = 0.1, step = 0.1 }\n",
                "exp.toml:2: [vary] evaporate", "-0.1"},
        BadCase{"AngleOutOfRange", "[vary]\nangle = { from = 0, to = 200, step = 100 }\n",
                "exp.toml:2: [vary] angle", "'200' is out of range 0..180"},
        BadCase{"AgentsBeyond32Bits", "[fixed]\nagents = 3000000000\n",
                "exp.toml:2: [fixed] agents", "out of range"},
        BadCase{"UnknownRule", "[vary]\nrule = [\"hill\", \"uphill\"]\n", "exp.toml:2: [vary] rule",
                "'uphill' is neither roulette nor hill"},
        BadCase{"MarkOutsideTheGrid", "[fixed]\nmark = \"100,1=5\"\n", "exp.toml:2: [fixed] mark",
                "lies outside the grid of 58 columns"},
        // Only one combination fails: cell size 10 makes a grid without columns.
        BadCase{"PanelTooSmallForOneCombination",
                "[fixed]\nwidth = 4\n[vary]\ncell-size = [1, 10]\n", "exp.toml:2: [fixed] width",
                "without columns at cell size 10"},
        BadCase{"MarkOutsideTheGridOfOneCombination",
                "[vary]\ncell-size = [1, 10]\n[fixed]\nmark = \"100,100=5\"\n",
                "exp.toml:4: [fixed] mark", "outside the grid of 40 columns"},
        // The combinations are checked in order, each value before the run as a whole: the
        // first combination's grid comes before the second's value out of range.
        BadCase{"TheFirstCombinationsFaultComesFirst",
                "[vary]\ncell-size = [10, 11]\n[fixed]\nwidth = 4\n", "exp.toml:4: [fixed] width",
                "'4' gives a grid without columns at cell size 10"},
        BadCase{"TheFirstMarkOutsideIsNamed",
                "[vary]\nmark = [[\"1,1=5\", \"2,99=1\", \"99,2=1\"]]\n", "exp.toml:2: [vary] mark",
                "'2,99=1' lies outside the grid"},
        // As on the command line, an argument that starts with "--" is no value.
        BadCase{"MarkThatLooksLikeAnOption", "[fixed]\nmark = \"--1,1=5\"\n",
                "exp.toml:2: [fixed] mark", "missing value before '--1,1=5'"}),
    trelvash::testing_support::ByCase());

TEST(Experiment, RangesBeyondTheRunsAreRefusedBeforeTheirValuesAreMade) {
  // Each range alone is within its limit; together they make 10^9 runs. The second range's
  // million values (a dozen such ranges would take gigabytes) are never made: it is refused
  // as soon as its size is known, before the key after it is read.
  const char* text = R"([vary]
agents = { from = 0, to = 999, step = 1 }
angle = { from = 0, to = 999999, step = 1 }
colour = [1]
)";
  // The key `colour` is no known option. That the error speaks of the runs and not of `colour`
  // shows that reading ended at the second range.
  const TExperimentResult r = ParseExperiment(text, "exp.toml");
  EXPECT_EQ(r.error,
            "exp.toml: the experiment has more than 1000000 runs (the product of the numbers "
            "of values and the repetitions)");
  // With the repetitions read before, a range that fits alone is refused as well.
  const TExperimentResult repeated = ParseExperiment(
      "repetitions = 2\n[vary]\nagents = { from = 0, to = 999999, step = 1 }\ncolour = [1]\n",
      "exp.toml");
  // A million values are within the limit, but 2 repetitions make 2,000,000 runs. Here too the
  // unknown key after the range is not what gets reported.
  EXPECT_NE(repeated.error.find("more than 1000000 runs"), std::string::npos) << repeated.error;
}

TEST(Experiment, ALimitOfRunsBelowTheProgramsOwn) {
  const char* text = "repetitions = 5\n[vary]\nagents = [1, 2]\n";
  // The limit is inclusive: 5 repetitions of 2 values are exactly 10 runs. With a limit of 9 the
  // same text is refused, and the message gives the limit of the caller.
  EXPECT_TRUE(ParseExperiment(text, "exp.toml", 10).Ok());
  EXPECT_EQ(ParseExperiment(text, "exp.toml", 9).error,
            "exp.toml: the experiment has more than 9 runs (the product of the numbers of values "
            "and the repetitions)");
  // A range that exceeds the limit by itself, 11 values against 10, is refused at its own line and
  // key, unlike a product of several keys.
  EXPECT_EQ(
      ParseExperiment("[vary]\nagents = { from = 1, to = 11, step = 1 }\n", "exp.toml", 10).error,
      "exp.toml:2: [vary] agents: the range has more than 10 values");
  // The caller's limit also becomes the upper end of the range for the repetitions, since each
  // combination has at least that many runs.
  EXPECT_EQ(ParseExperiment("repetitions = 11\n", "exp.toml", 10).error,
            "exp.toml:1: repetitions: 11 is out of range 1..10");
}

TEST(Experiment, ReadingAMissingFileNamesIt) {
  // The path is absolute so that the result does not depend on the working directory. The end of
  // the message is the system's own text for a missing file.
  const TExperimentResult r = ReadExperimentFile("/nonexistent/folder/exp.toml");
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.error, "/nonexistent/folder/exp.toml: cannot read: No such file or directory");
}

TEST(Experiment, ReadingAFolderIsRefused) {
  // On Linux a folder can be opened for reading and only the read itself fails. A check of the
  // opening alone could take it for an empty file, which is a valid experiment.
  const TExperimentResult r = ReadExperimentFile(std::filesystem::temp_directory_path().string());
  EXPECT_FALSE(r.Ok());
}

TEST(Experiment, ReadingAFileKeepsItsBytes) {
  // The process id keeps test processes that run at the same time from using the same file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("trelvash-experiment-" + std::to_string(::getpid()) + ".toml");
  // A comment and mixed line ends, both of which parsing would drop, so the comparison below holds
  // only if the text is kept apart from what was parsed.
  const std::string text = "# a comment\r\nsteps = 5\r\n[vary]\nagents = [1, 2]\n";
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are written
  // out before the file is read. Binary mode keeps the line ends as they are.
  std::ofstream(path, std::ios::binary) << text;
  const TExperimentResult r = ReadExperimentFile(path.string());
  // Removed before the first assertion, so that a failing test leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.experiment.text, text);
  EXPECT_EQ(r.experiment.Runs(), 2);
}

// --- the keys alone, for the readers of the tables
// ----------------------------------------------------------------

TEST(ExperimentKeys, AreTheVariedAndFixedKeysInFileOrderWithTheirValuesUnchecked) {
  // Keys no experiment may have, and values no option takes: only the names are read.
  const TExperimentKeys keys = ReadExperimentKeys(
      "steps = 1_000\nother = 'x'\n[vary]\nzeta = [1]\nalpha = ['a', 'b']\n"
      "[fixed]\nrule = 'none'\nagents = -5\n[vary.beta]\nfrom = 1\n",
      "exp.toml");
  ASSERT_TRUE(keys.Ok()) << keys.error;
  // The subtable [vary.beta] counts as a varied key named beta, although it is written after
  // [fixed].
  EXPECT_EQ(keys.varied, (Strings{"zeta", "alpha", "beta"}));
  EXPECT_EQ(keys.fixed, (Strings{"rule", "agents"}));
  EXPECT_EQ(keys.steps, 1000);
  // A value of the wrong type for the steps gives no number instead of an error, and a `vary` that
  // is not a table does no harm either.
  EXPECT_EQ(ReadExperimentKeys("steps = 'many'\nvary = 3\n", "exp.toml").steps, std::nullopt);
}

struct TDamagedToml {
  const char* name;
  const char* text;
};

class DamagedToml : public ::testing::TestWithParam<TDamagedToml> {};

// The plots and `run` read one experiment file alike, so they refuse a damaged one alike.
TEST_P(DamagedToml, IsRefusedWithTheMessageOfTheFullReader) {
  // The control character in the file's name tests the name's own path into the message: it has to
  // appear there as the four visible characters \x01, not as the raw byte.
  const TExperimentKeys keys = ReadExperimentKeys(GetParam().text, "d/exp\x01.toml");
  const TExperimentResult full = ParseExperiment(GetParam().text, "d/exp\x01.toml");
  ASSERT_FALSE(keys.Ok());
  // Comparing with the full reader's message, not with a fixed text, keeps the two readers alike
  // even when the wording changes.
  EXPECT_EQ(keys.error, full.error);
  EXPECT_TRUE(keys.error.starts_with("d/exp\\x01.toml:")) << keys.error;
}

// These are faults of TOML itself, not of the experiment: a key given twice is invalid there, and
// the byte 0xff occurs nowhere in UTF-8. The lambda names the tests after the cases, so a name
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Toml, DamagedToml,
    ::testing::Values(TDamagedToml{"UnclosedArray", "steps = 1\n[vary]\nagents = [1, 2\n"},
                      TDamagedToml{"UnclosedHeader", "[vary\nagents = [1]\n"},
                      TDamagedToml{"KeyTwice", "[vary]\nagents = [1]\nagents = [2]\n"},
                      TDamagedToml{"ControlCharacterInAKey", "[vary]\nevap\x01rate = [1]\n"},
                      TDamagedToml{"NotUtf8", "[vary]\nrule = ['\xff']\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvash::sweep
