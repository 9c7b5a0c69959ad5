// Reading a sweep's tables: the CSV format, numbers, the keys of experiment.toml, and the
// summaries over repetitions and over time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plot/plot_csv.h"
#include "plot/plot_tables.h"

namespace trelvash::sweep {
namespace {

// ---------------------------------------------------------------------------------------
// CSV records

struct TCsvCase {
  // Becomes the suffix of the generated test's name, so it must be unique within its list and hold
  // only characters allowed in a test name: no spaces or dashes.
  const char* name;
  std::string text;
  // The records expected in reading order, each as the line it starts on and its fields with the
  // quoting removed.
  std::vector<TCsvRecord> records;
};

class CsvRecords : public ::testing::TestWithParam<TCsvCase> {};

// Compares the line as well as the fields, because a reader that split the text correctly but
// miscounted lines would send users to the wrong row in error messages.
TEST_P(CsvRecords, AreReadWithTheirLines) {
  TCsvReader reader(GetParam().text);
  std::vector<TCsvRecord> records;
  // One record object is passed to each call and copied after it, so the comparison below also
  // fails if Next leaves fields of the previous record in place. The loop ends when Next returns
  // false.
  for (TCsvRecord record; reader.Next(record);) records.push_back(record);
  // Must be an ASSERT: the loop below indexes both vectors by the same i and would run past the
  // shorter one.
  ASSERT_EQ(records.size(), GetParam().records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].line, GetParam().records[i].line) << "record " << i;
    EXPECT_EQ(records[i].fields, GetParam().records[i].fields) << "record " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Format, CsvRecords,
    ::testing::Values(
        TCsvCase{"Plain", "a,b\n1,2\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        TCsvCase{"NoFinalLineBreak", "a,b\n1,2", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        TCsvCase{"Crlf", "a,b\r\n1,2\r\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        TCsvCase{"LastLineEndsInCr", "a,b\r\n1,2\r", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        TCsvCase{"EmptyFields", ",x,\n", {{1, {"", "x", ""}}}},
        TCsvCase{"QuotedCommasAndQuotes",
                 "run,command\n1,\"trelvash-batch --mark \"\"1,2=5\"\"\"\n",
                 {{1, {"run", "command"}}, {2, {"1", "trelvash-batch --mark \"1,2=5\""}}}},
        TCsvCase{"QuotedLineBreakCountsLines",
                 "a,b\n\"x\ny\",1\n2,3\n",
                 {{1, {"a", "b"}}, {2, {"x\ny", "1"}}, {4, {"2", "3"}}}},
        TCsvCase{"QuotedFieldAtCrlf", "a,\"b\"\r\n1,2\r\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        TCsvCase{"BlankLinesSkipped", "a\n\n\r\nb\n\n", {{1, {"a"}}, {4, {"b"}}}},
        TCsvCase{"ByteOrderMark",
                 "\xEF\xBB\xBF"
                 "a,b\n",
                 {{1, {"a", "b"}}}},
        TCsvCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TCsvErrorCase {
  const char* name;
  std::string text;
  // The exact line the exception must carry, counted from 1.
  std::size_t line;
  // Only a part of the expected text, so the rest of the wording may change without touching the
  // cases.
  const char* message;
};

class CsvErrors : public ::testing::TestWithParam<TCsvErrorCase> {};

TEST_P(CsvErrors, NameTheLine) {
  TCsvReader reader(GetParam().text);
  TCsvRecord record;
  try {
    // The body is empty because records before the fault are valid and of no interest; reading
    // goes on until Next throws.
    while (reader.Next(record)) {
    }
    // Reached only if the input was read to its end without an exception. FAIL returns from the
    // test, so this can't be mistaken for the expected error.
    FAIL() << "no error";
  } catch (const ECsvError& e) {
    EXPECT_EQ(e.Line(), GetParam().line);
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Format, CsvErrors,
    ::testing::Values(TCsvErrorCase{"UnclosedQuote", "a,b\n1,\"open\n2,3\n", 2, "not closed"},
                      TCsvErrorCase{"TextAfterClosingQuote", "a,b\n1,\"x\"y\n", 2,
                                    "after the closing quote"},
                      TCsvErrorCase{"QuoteInsideUnquotedField", "a,b\r\n\r\n1,x\"y\n", 3,
                                    "quote inside an unquoted field"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Numbers

TEST(CsvNumbers, ReadWhatTheSweepWritesAndNothingElse) {
  struct TCase {
    const char* text;
    // Empty means that the text must be refused as a whole; no leading part such as the 12 of
    // "12abc" may be taken.
    std::optional<double> value;
  };
  // Blanks around the number and a single leading plus are accepted. Text that names or overflows
  // to a value that isn't finite is refused, as are hexadecimal and a decimal comma.
  const TCase cases[] = {
      {"12", 12},
      {"-3.5", -3.5},
      {"0.13", 0.13},
      {" 7 ", 7},
      {"+2", 2},
      {"1e3", 1000},
      {"2.5E-1", 0.25},
      {"", std::nullopt},
      {"1,5", std::nullopt},
      {"abc", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"1e999", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"12abc", std::nullopt},
  };
  // The comparison is exact, so "0.13" has to give the same double as the literal. The quotes in
  // the message make blanks and the empty text visible.
  for (const TCase& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << "'" << c.text << "'";

  EXPECT_EQ(ParseInteger("42"), 42);
  EXPECT_EQ(ParseInteger(" -7"), -7);
  // The two bounds differ by one: the largest 64-bit value is read, and the next one gives no
  // value instead of wrapping or being clamped.
  EXPECT_EQ(ParseInteger("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseInteger("9223372036854775808"), std::nullopt);
  // A whole number written with a decimal point is still not an integer here.
  EXPECT_EQ(ParseInteger("1.0"), std::nullopt);
  EXPECT_EQ(ParseInteger(""), std::nullopt);
}

// ---------------------------------------------------------------------------------------
// experiment.toml

struct TTomlCase {
  const char* name;
  std::string text;
  // Key names only, in the order of the text. The Plain case has "evaporate" before "agents", so a
  // result sorted by name would fail.
  std::vector<std::string> varied;
  std::vector<std::string> fixed;
  // Empty when the text has no steps key and also when its value isn't an integer, as with "many";
  // neither is an error.
  std::optional<std::int64_t> steps;
};

class ExperimentKeys : public ::testing::TestWithParam<TTomlCase> {};

TEST_P(ExperimentKeys, AreFoundInFileOrder) {
  const TExperiment experiment = ReadExperiment(GetParam().text, "experiment.toml");
  EXPECT_EQ(experiment.varied, GetParam().varied);
  EXPECT_EQ(experiment.fixed, GetParam().fixed);
  EXPECT_EQ(experiment.steps, GetParam().steps);
}

// The second case hides brackets, a "#" and even a "[vary]" line inside comments and strings, so a
// search line by line would find wrong tables. For the sub-table [vary.visibility] the key is
// "visibility", not the "values" below it. Top-level keys such as seed appear in neither list.
INSTANTIATE_TEST_SUITE_P(
    Toml, ExperimentKeys,
    ::testing::Values(
        TTomlCase{"Plain",
                  "steps = 1000\nrepetitions = 3\nseed = 7\nrecord-every = 10\n"
                  "[fixed]\nrule = \"hill\"\ncell-size = 7\n"
                  "[vary]\nevaporate = [0.05, 0.1]\nagents = [100, 200]\n",
                  {"evaporate", "agents"},
                  {"rule", "cell-size"},
                  1000},
        TTomlCase{"CommentsStringsAndLongArrays",
                  "# an experiment [vary]\nsteps = 1_000 # steps\n"
                  "[vary] # the varied ones\n"
                  "rule = [\"hill\", # first\n   \"roulette ] # not a comment\",\n]\n"
                  "'no-diffuse' = [true, false]\n"
                  "\"wiggle\" = [\n  10,\n  20, # twenty\n]\n"
                  "[fixed]\nmark = '''a\n[vary]\nb'''\n",
                  {"rule", "no-diffuse", "wiggle"},
                  {"mark"},
                  1000},
        TTomlCase{"Crlf",
                  "steps = 5\r\n[vary]\r\nangle = [1, 2]\r\n[fixed]\r\nsniff = 3\r\n",
                  {"angle"},
                  {"sniff"},
                  5},
        TTomlCase{"SubTablesAndDottedKeys",
                  "vary.strength = [1, 2]\nfixed.agents = 5\n[vary.visibility]\nvalues = [1, 2]\n",
                  {"strength", "visibility"},
                  {"agents"},
                  std::nullopt},
        TTomlCase{"NothingVaried",
                  "steps = \"many\"\n[fixed]\nagents = 5\n",
                  {},
                  {"agents"},
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct TTomlErrorCase {
  const char* name;
  std::string text;
  const char* message;
};

class ExperimentErrors : public ::testing::TestWithParam<TTomlErrorCase> {};

// Compares the complete message, unlike the CSV error test, so any change in the parser's wording
// makes these cases fail. The path passed in has a directory to show that it is repeated as given.
TEST_P(ExperimentErrors, NameFileAndLine) {
  try {
    ReadExperiment(GetParam().text, "x/experiment.toml");
    FAIL() << "no error";
  } catch (const EPlotError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Toml, ExperimentErrors,
    ::testing::Values(
        TTomlErrorCase{"UnclosedArray", "steps = 1\n[vary]\nagents = [1, 2\n\n",
                       "x/experiment.toml:4: Error while parsing array: encountered end-of-file"},
        TTomlErrorCase{
            "UnclosedString", "[vary]\nrule = [\"hill]\n",
            "x/experiment.toml:2: Error while parsing string: unescaped control characters other "
            "than TAB (U+0009) are explicitly prohibited"},
        TTomlErrorCase{
            "UnclosedHeader", "[vary\nagents = [1]\n",
            "x/experiment.toml:1: Error while parsing table header: expected ']', saw '\\n'"},
        TTomlErrorCase{
            "NoEquals", "[vary]\nagents [1, 2]\n",
            "x/experiment.toml:2: Error while parsing key-value pair: expected '=', saw '['"},
        TTomlErrorCase{
            "NoValue", "[vary]\nagents =\n",
            "x/experiment.toml:2: Error while parsing key-value pair: expected value, saw '\\n'"},
        TTomlErrorCase{"StrayBracket", "[vary]\nagents = 1]\n",
                       "x/experiment.toml:2: Error while parsing key-value pair: expected a "
                       "comment or whitespace, saw ']'"},
        TTomlErrorCase{"KeyTwice", "[vary]\nagents = [1]\n\nagents = [2]\n",
                       "x/experiment.toml:4: Error while parsing key-value pair: cannot redefine "
                       "existing array 'agents'"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// runs.csv and the summaries

constexpr const char* kHeader =
    "run,combination,repetition,seed,evaporate,agents,rule,marked,trails,largest,on_trail,"
    "command\n";

// The order of varied matters to the tests: it sets the order of the values in each run and so of
// the keys used to look up summaries, such as {"0.1", "100"}.
TExperiment TwoVaried() {
  TExperiment experiment;
  experiment.varied = {"evaporate", "agents"};
  experiment.fixed = {"rule"};
  return experiment;
}

TEST(Runs, AreReadByColumnNameWithTheirValuesAsWritten) {
  // The columns in another order than the sweep writes them: they are found by name.
  const std::string text =
      "agents,run,marked,trails,largest,on_trail,combination,repetition,evaporate,rule,command\n"
      "100,0,10,1,2,3,0,0,0.1,hill,\"a, b\"\n"
      "100,1,20.5,1,2,3,0,1,0.1,hill,x\n";
  const TRuns runs = ReadRuns(text, "runs.csv", TwoVaried());
  ASSERT_EQ(runs.runs.size(), 2u);
  EXPECT_EQ(runs.runs[1].run, 1);
  EXPECT_EQ(runs.runs[1].repetition, 1);
  // Evaporate comes first, as in the experiment, although agents is the first column of the text.
  // The values stay strings.
  EXPECT_EQ(runs.runs[1].varied, (std::vector<std::string>{"0.1", "100"}));
  EXPECT_EQ(runs.runs[1].metrics[0], 20.5);
  EXPECT_EQ(runs.runs[1].line, 3u);
  EXPECT_EQ(runs.fixedValues, std::vector<std::string>{"hill"});
}

TEST(Runs, SummariesAverageTheRepetitionsOfEachSetting) {
  std::string text = kHeader;
  // The first three rows are repetitions of one setting with marked 10, 11 and 15; the fourth row
  // is a setting with a single run.
  text += "0,0,0,1,0.1,100,hill,10,5,1,1,c\n";
  text += "1,0,1,2,0.1,100,hill,11,6,1,1,c\n";
  text += "2,0,2,3,0.1,100,hill,15,7,1,1,c\n";
  text += "3,1,0,4,0.2,100,hill,7,1,1,1,c\n";
  const TRuns runs = ReadRuns(text, "runs.csv", TwoVaried());

  const auto marked = SummariseRuns(runs, TMetric::kMarked);
  ASSERT_EQ(marked.size(), 2u);
  // The key is the text of the varied values in the experiment's order. The reference stays valid
  // because the map is held in a local variable.
  const TSummary& first = marked.at({"0.1", "100"});
  EXPECT_EQ(first.count, 3u);
  // (10 + 11 + 15) / 3 = 12.
  EXPECT_DOUBLE_EQ(first.mean, 12.0);
  EXPECT_EQ(first.min, 10);
  EXPECT_EQ(first.max, 15);
  const TSummary& second = marked.at({"0.2", "100"});
  EXPECT_EQ(second.count, 1u);
  EXPECT_EQ(second.mean, 7);
  EXPECT_EQ(second.min, 7);
  EXPECT_EQ(second.max, 7);
  // Another metric is another column.
  EXPECT_DOUBLE_EQ(SummariseRuns(runs, TMetric::kTrails).at({"0.1", "100"}).mean, 6.0);
}

// 1e308 + 1.7e308 exceeds the largest double, about 1.797e308, so adding first and dividing
// afterwards would give infinity. The mean itself, 1.35e308, fits.
TEST(Runs, MeansOfHugeValuesStayFinite) {
  TExperiment experiment;
  experiment.varied = {"agents"};
  const std::string text =
      "run,combination,repetition,agents,marked,trails,largest,on_trail\n"
      "0,0,0,1,1e308,1,1,1\n1,0,1,1,1.7e308,1,1,1\n";
  // Held by value, since the map that at() looks into is a temporary and is gone after this
  // statement.
  const TSummary summary =
      SummariseRuns(ReadRuns(text, "runs.csv", experiment), TMetric::kMarked).at({"1"});
  EXPECT_DOUBLE_EQ(summary.mean, 1.35e308);
  EXPECT_EQ(summary.max, 1.7e308);
}

TEST(Runs, ValuesAreOrderedBySizeWhenAllAreNumbersElseAsTheyFirstAppear) {
  TExperiment experiment;
  experiment.varied = {"evaporate", "rule"};
  std::string text = "run,combination,repetition,evaporate,rule,marked,trails,largest,on_trail\n";
  text += "0,0,0,0.2,roulette,1,1,1,1\n";
  text += "1,1,0,0.05,hill,1,1,1,1\n";
  text += "2,2,0,1e-1,roulette,1,1,1,1\n";
  text += "3,3,0,0.05,roulette,1,1,1,1\n";
  const TRuns runs = ReadRuns(text, "runs.csv", experiment);
  // The last argument is the position in experiment.varied: 0 for evaporate, 1 for rule.
  const TParameterValues evaporate = OrderedValues(runs, experiment, 0);
  // 0.05 occurs in two rows but is listed once. "1e-1" keeps its spelling and sorts as 0.1; sorted
  // as text it would come last.
  EXPECT_EQ(evaporate.values, (std::vector<std::string>{"0.05", "1e-1", "0.2"}));
  EXPECT_EQ(evaporate.numbers, (std::vector<double>{0.05, 0.1, 0.2}));
  const TParameterValues rule = OrderedValues(runs, experiment, 1);
  EXPECT_EQ(rule.values, (std::vector<std::string>{"roulette", "hill"}));
  EXPECT_FALSE(rule.Numeric());
}

// ---------------------------------------------------------------------------------------
// steps.csv

class MeansOverTime : public ::testing::Test {
 protected:
  // Builds two combinations of two runs each and a fifth run on its own. The metrics are all zero
  // so that any other value in a mean can only come from the steps text.
  void SetUp() override {
    experiment_.varied = {"rule"};
    std::string text = "run,combination,repetition,rule,marked,trails,largest,on_trail\n";
    text += "0,0,0,roulette,0,0,0,0\n";
    text += "1,0,1,roulette,0,0,0,0\n";
    text += "2,1,0,hill,0,0,0,0\n";
    text += "3,1,1,hill,0,0,0,0\n";
    text += "4,2,0,fancy,0,0,0,0\n";  // a combination without recorded steps
    runs_ = ReadRuns(text, "runs.csv", experiment_);
  }
  TExperiment experiment_;
  TRuns runs_;
};

// At step 20 only run 0 is left, so the mean is its 30 alone; carrying on run 1's last value of 40
// would give 35. Steps 0 and 10 average both runs: (10 + 20) / 2 = 15 and (20 + 40) / 2 = 30.
TEST_F(MeansOverTime, AverageEachCombinationPerStep) {
  const std::string steps =
      "run,step,marked,trails,largest,on_trail\n"
      "0,0,10,1,1,1\n0,10,20,1,1,1\n0,20,30,1,1,1\n"
      "1,10,40,1,1,1\n1,0,20,1,1,1\n"  // run 1 stops early and is out of order
      "2,0,5,9,1,1\n2,10,5,8,1,1\n2,20,5,7,1,1\n"
      "3,0,7,1,1,1\n3,10,9,2,1,1\n3,20,11,3,1,1\n";
  const auto series = ReadMeansOverTime(steps, "steps.csv", runs_, experiment_, TMetric::kMarked);
  // Two rather than three: the combination "fancy" has a run but no steps, so it gets no series.
  ASSERT_EQ(series.size(), 2u);
  // In the order the values first appear in runs.csv: roulette, then hill.
  EXPECT_EQ(series[0].varied, std::vector<std::string>{"roulette"});
  EXPECT_EQ(series[0].runs, 2u);
  using TPoints = std::vector<std::pair<std::int64_t, double>>;
  EXPECT_EQ(series[0].points, (TPoints{{0, 15}, {10, 30}, {20, 30}}));
  EXPECT_EQ(series[1].varied, std::vector<std::string>{"hill"});
  EXPECT_EQ(series[1].points, (TPoints{{0, 6}, {10, 7}, {20, 8}}));

  const auto trails = ReadMeansOverTime(steps, "steps.csv", runs_, experiment_, TMetric::kTrails);
  // Runs 2 and 3 have trails 9, 8, 7 and 1, 2, 3, which average to 5 throughout, while marked
  // rises from 6 to 8; mixing up the columns would show.
  EXPECT_EQ(trails[1].points, (TPoints{{0, 5}, {10, 5}, {20, 5}}));
}

struct TStepsErrorCase {
  const char* name;
  std::string text;
  const char* message;
};

// Takes the runs from the fixture and adds only the parameter interface. TestWithParam would bring
// in a second ::testing::Test base.
class StepsErrors : public MeansOverTime, public ::testing::WithParamInterface<TStepsErrorCase> {};

TEST_P(StepsErrors, NameFileAndLine) {
  try {
    ReadMeansOverTime(GetParam().text, "d/steps.csv", runs_, experiment_, TMetric::kMarked);
    FAIL() << "no error";
  } catch (const EPlotError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// Faults of the whole file carry no line number, faults of a row or the header do. StepTwice has a
// row of run 1 between the two equal steps, so comparing neighbouring rows isn't enough.
// DamagedOtherMetric fails on largest although the test asks for marked: the other metric columns
// are checked too.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepsErrors,
    ::testing::Values(
        TStepsErrorCase{"Empty", "",
                        "d/steps.csv: the file is empty; expected the header line "
                        "run,step,marked,trails,largest,on_trail"},
        TStepsErrorCase{"OnlyHeader", "run,step,marked,trails,largest,on_trail\r\n",
                        "d/steps.csv: no recorded steps below the header"},
        TStepsErrorCase{"NoStepColumn", "run,marked,trails,largest,on_trail\n0,1,1,1,1\n",
                        "d/steps.csv:1: the header has no column 'step'"},
        TStepsErrorCase{"UnknownRun",
                        "run,step,marked,trails,largest,on_trail\n0,0,1,1,1,1\n9,0,1,1,1,1\n",
                        "d/steps.csv:3: run 9 is not in runs.csv"},
        TStepsErrorCase{"StepTwice",
                        "run,step,marked,trails,largest,on_trail\n0,0,1,1,1,1\n0,10,1,1,1,1\n"
                        "1,0,1,1,1,1\n0,10,2,1,1,1\n",
                        "d/steps.csv:5: run 0 has step 10 a second time (first on line 3)"},
        TStepsErrorCase{"NegativeStep", "run,step,marked,trails,largest,on_trail\n0,-1,1,1,1,1\n",
                        "d/steps.csv:2: step -1 is negative"},
        TStepsErrorCase{"DamagedOtherMetric",
                        "run,step,marked,trails,largest,on_trail\n0,0,1,1,?,1\n",
                        "d/steps.csv:2: largest is '?', not a number"},
        TStepsErrorCase{"ShortRow", "run,step,marked,trails,largest,on_trail\r\n0,0,1,1\r\n",
                        "d/steps.csv:2: 4 fields where the header has 6"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvash::sweep
