// Designs in the experiment file: the points a sampled design maps onto its ranges, a table
// design's runs, bad designs and tables refused with the file, the line and the key, and
// every design through the folder's guarantees (the same bytes for any number of jobs, after
// an interruption, from shards collected), the design's table, and the analysis of a folder
// against that of its design's table and values.
#include <gtest/gtest.h>

#include <sstream>

#include "experiment/analyse.h"
#include "experiment/design_table.h"
#include "experiment/experiment.h"
#include "experiment/folder.h"
#include "experiment/sweep_run.h"
#include "tests/experiment/sweep_test_support.h"
#include "tests/support/case_name.h"
#include "tools/sweep/sweep_command.h"

namespace trelvash::sweep {
namespace {

using namespace testing_support;

// 10 base samples of two options: 40 points of 2 runs, 60 steps each on a small field.
constexpr const char* kSobol = R"(steps = 60
repetitions = 2
seed = 3
record-every = 20
[fixed]
width = 80
height = 60
cell-size = 4
[design]
method = "sobol"
samples = 10
seed = 5
[ranges]
evaporate = { from = 0.05, to = 0.5 }
agents = { from = 10, to = 60 }
)";

std::string WithDesign(std::string_view design) {
  return "steps = 60\nrepetitions = 2\nrecord-every = 20\n[fixed]\nwidth = 80\nheight = 60\n"
         "cell-size = 4\n" +
         std::string(design);
}

// Checks the mapping from both sides: first against the unit points of a parsed design, within the
// tolerance of the rounding, then on ranges built by hand, where a point can be made to fall
// exactly on a half.
TEST(SampledDesigns, MapTheirPointsOntoTheRangesRoundingIntegersHalvesToEven) {
  const TExperimentResult r = ParseExperiment(kSobol, "exp.toml");
  ASSERT_TRUE(r.Ok()) << r.error;
  const TSweepExperiment& e = r.experiment;
  EXPECT_EQ(e.method, TDesignMethod::Sobol);
  // Sobol takes samples * (ranges + 2) points, here 10 * (2 + 2) = 40, and the two repetitions
  // make 80 runs of them.
  EXPECT_EQ(e.Combinations(), 40);
  EXPECT_EQ(e.Runs(), 80);
  // The sampled options come first, in the order of [ranges], then those of [fixed]. Shown uses
  // the same order, so shown[0] below is evaporate and shown[1] is agents.
  EXPECT_EQ(e.ColumnNames(),
            (std::vector<std::string>{"evaporate", "agents", "width", "height", "cell-size"}));
  // Runs are numbered point by point: the runs of point p are p * 2 and p * 2 + 1, so point 39 has
  // runs 78 and 79.
  for (std::int64_t p = 0; p < e.Combinations(); ++p) {
    const std::vector<std::string> shown = e.Shown(p * e.repetitions);
    // evaporate to six places, agents to the nearest whole number.
    const double u0 = e.unit.At(p, 0), u1 = e.unit.At(p, 1);
    // Rounding to six places moves a value by at most half a unit of the sixth, 0.5e-6; the 1e-12
    // leaves room for floating-point error. The factor 0.45 is the width of the range, 0.5 - 0.05.
    EXPECT_NEAR(std::stod(shown[0]), 0.05 + 0.45 * u0, 0.5e-6 + 1e-12) << p;
    EXPECT_NEAR(std::stod(shown[1]), 10 + 50 * u1, 0.5) << p;
    // The runs of a point share its values and have seeds of their own.
    EXPECT_EQ(e.Shown(p * e.repetitions + 1), shown);
    // A run's seed is the experiment's seed plus the number of the run: 3 + 1 = 4 for the second
    // run of point 0, 3 + 79 = 82 for the last run. The 5 under [design] plays no part in it.
    EXPECT_EQ(e.Place(p * e.repetitions + 1).seed, 3u + static_cast<std::uint32_t>(p * 2 + 1));
  }
  // The rounding of a range, halves to the even neighbour.
  TSampledRange range{"agents", 1, 0, 3, 0};
  // Rounding halves up would give 2 as well; it is the next line, where it would give 1 instead of
  // 0, that tells the two rules apart.
  EXPECT_EQ(range.ValueAt(0.5), "2");      // 1.5 -> 2
  EXPECT_EQ(range.ValueAt(1.0 / 6), "0");  // 0.5 -> 0
  // The upper end belongs to the range: a point at exactly 1 gives `to` itself.
  EXPECT_EQ(range.ValueAt(1), "3");
  // The bounds count units of the last decimal place. With one place, 0 to 10 are tenths, that is
  // 0.0 to 1.0, and the rounding is done on the tenths.
  TSampledRange rate{"evaporate", 1, 0, 10, 1};
  // 0.25 * 10 = 2.5 goes down to the even 2, and 0.35 * 10 = 3.5 below goes up to the even 4, so
  // neither cutting off nor rounding halves up would pass both.
  EXPECT_EQ(rate.ValueAt(0.25), "0.2");  // 2.5 tenths -> 2
  EXPECT_EQ(rate.ValueAt(0.35), "0.4");  // 3.5 tenths -> 4
}

TEST(SampledDesigns, GiveTheirPointCounts) {
  // With two ranges, lhs gives one point per sample, sobol ranges + 2 = 4 and morris ranges + 1 =
  // 3, so 7 samples make 7, 28 and 21 points.
  const struct {
    const char* design;
    std::int64_t points;
  } cases[] = {
      {"[design]\nmethod = \"lhs\"\nsamples = 7\n", 7},
      {"[design]\nmethod = \"sobol\"\nsamples = 7\n", 7 * 4},
      {"[design]\nmethod = \"morris\"\nsamples = 7\nlevels = 6\n", 7 * 3},
  };
  // WithDesign asks for two repetitions, yet the counts are of points, so the repetitions don't
  // enter them. The [ranges] table is added here to keep it the same for the three methods.
  for (const auto& c : cases) {
    const TExperimentResult r = ParseExperiment(
        WithDesign(std::string(c.design) + "[ranges]\nagents = { from = 1, to = 9 }\n"
                                           "strength = { from = 0, to = 100 }\n"),
        "exp.toml");
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.experiment.Combinations(), c.points) << c.design;
  }
}

// --- bad designs and tables ---------------------------------------------------------------------

struct BadDesign {
  const char* name;
  // The whole experiment file, so the line numbers in `start` count from the first line of this
  // text.
  std::string text;
  const char* start;  ///< the message's start: "exp.toml:LINE: [table] key"
  // May be empty, as for TableNoRows: an empty text is found in any message, and that case rests
  // on `start` alone.
  const char* says;
};

// GoogleTest finds this by the type of its argument and prints the case's name in its reports;
// without it, it would dump the bytes of the struct.
void PrintTo(const BadDesign& c, std::ostream* os) {
  *os << c.name;
}

// ScratchFolder already is a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in testing::Test a second time.
class BadDesigns : public ScratchFolder, public testing::WithParamInterface<BadDesign> {};

TEST_P(BadDesigns, AreRefusedWithTheFileTheLineAndTheKey) {
  WriteFile(root_ / "rows.csv", "agents,evaporate\n10,0.1\n20,0.3\n");
  WriteFile(root_ / "bad.csv", "agents,evaporate\n10,0.1\n20,1.5\n");
  // The second row has one field under a header of two, which is refused rather than filled up.
  WriteFile(root_ / "short.csv", "agents,evaporate\n10,0.1\n20\n");
  WriteFile(root_ / "unknown.csv", "agents,colour\n10,red\n");
  WriteFile(root_ / "header.csv", "agents,evaporate\n");
  WriteFile(root_ / "twice.csv", "agents,agents\n1,2\n");
  WriteFile(root_ / "refused.csv", "seed\n1\n");
  // A flag column takes true or false, so "yes" is an error and not a way to say true.
  WriteFile(root_ / "flag.csv", "no-diffuse\nyes\n");
  const std::string path = Experiment(GetParam().text);
  const TExperimentResult r = ReadExperimentFile(path);
  ASSERT_FALSE(r.Ok());
  // Every file is named by its path: the experiment's as given, a table's beside it.
  const std::string expected = (root_ / GetParam().start).string();
  // The position is joined to the folder as if it were a file name, so the message must begin with
  // the full path, then the line and the key, with nothing in front.
  EXPECT_TRUE(r.error.starts_with(expected)) << r.error;
  EXPECT_NE(r.error.find(GetParam().says), std::string::npos) << r.error;
  // A message is one line, even where it passes on what was wrong inside a table.
  EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
}

const std::string kRanges = "[ranges]\nagents = { from = 10, to = 60 }\n";

// A missing key has no line of its own, so the error points at what calls for it: the [design]
// header when the method is missing, the method's line when samples or file is. TooManyPoints
// counts runs, not points: one range gives 100000 * 3 = 300000 points, and 10 repetitions make
// 3000000 runs, above the limit of 1000000. Errors inside a table name the CSV file instead of
// exp.toml.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDesigns,
    testing::Values(
        BadDesign{"NoMethod", "[design]\nsamples = 4\n", "exp.toml:1: [design] method", "missing"},
        BadDesign{"UnknownMethod", "[design]\nmethod = \"halton\"\n", "exp.toml:2: [design] method",
                  "'halton' is not one of grid, table, lhs, sobol or morris"},
        BadDesign{"MethodNotAString", "[design]\nmethod = 3\n", "exp.toml:2: [design] method",
                  "expected a string"},
        BadDesign{"UnknownKey", "[design]\nmethod = \"lhs\"\nsample = 4\n",
                  "exp.toml:3: [design] unknown key 'sample'", "the keys are"},
        BadDesign{"NoSamples", "[design]\nmethod = \"lhs\"\n" + kRanges,
                  "exp.toml:2: [design] samples", "missing"},
        BadDesign{"SamplesZero", "[design]\nmethod = \"lhs\"\nsamples = 0\n" + kRanges,
                  "exp.toml:3: samples", "out of range 1..1000000"},
        BadDesign{"TooManyPoints",
                  "repetitions = 10\n[design]\nmethod = \"sobol\"\nsamples = 100000\n" + kRanges,
                  "exp.toml:4: [design] samples", "more than 1000000 runs"},
        BadDesign{"LevelsForLhs", "[design]\nmethod = \"lhs\"\nsamples = 4\nlevels = 4\n" + kRanges,
                  "exp.toml:4: [design] levels", "only for morris, not for lhs"},
        BadDesign{"OddLevels", "[design]\nmethod = \"morris\"\nsamples = 4\nlevels = 5\n" + kRanges,
                  "exp.toml:4: [design] levels", "odd"},
        BadDesign{"SamplesForAGrid", "[design]\nmethod = \"grid\"\nsamples = 4\n",
                  "exp.toml:3: [design] samples", "only for lhs, sobol and morris"},
        BadDesign{"FileForSobol",
                  "[design]\nmethod = \"sobol\"\nsamples = 4\nfile = \"x.csv\"\n" + kRanges,
                  "exp.toml:4: [design] file", "only for table"},
        BadDesign{"NoRanges", "[design]\nmethod = \"sobol\"\nsamples = 4\n",
                  "exp.toml:2: [design] method", "samples from [ranges]"},
        BadDesign{"VaryWithSobol",
                  "[vary]\nwiggle = [1, 2]\n[design]\nmethod = \"sobol\"\nsamples = 4\n" + kRanges,
                  "exp.toml:2: [vary] wiggle", "not from [vary]"},
        BadDesign{"RangesWithoutDesign", kRanges, "exp.toml:1: [ranges]",
                  "only for a sampled design"},
        BadDesign{"RangesWithAGrid", "[design]\nmethod = \"grid\"\n" + kRanges,
                  "exp.toml:3: [ranges]", "only for a sampled design"},
        BadDesign{
            "RangeOfAText",
            "[design]\nmethod = \"lhs\"\nsamples = 4\n[ranges]\nrule = { from = 1, to = 2 }\n",
            "exp.toml:5: [ranges] rule", "only a number can be sampled"},
        BadDesign{
            "RangeBackwards",
            "[design]\nmethod = \"lhs\"\nsamples = 4\n[ranges]\nagents = { from = 9, to = 2 }\n",
            "exp.toml:5: [ranges] agents", "to 2 is below from 9"},
        BadDesign{
            "RangeDecimalOfAnInteger",
            "[design]\nmethod = \"lhs\"\nsamples = 4\n[ranges]\nagents = { from = 1.5, to = 2 }\n",
            "exp.toml:5: [ranges] agents.from", "expected an integer"},
        BadDesign{"RangeWithoutTo",
                  "[design]\nmethod = \"lhs\"\nsamples = 4\n[ranges]\nagents = { from = 1 }\n",
                  "exp.toml:5: [ranges] agents", "has no 'to'"},
        BadDesign{"RangeWithStep",
                  "[design]\nmethod = \"lhs\"\nsamples = 4\n[ranges]\nagents = { from = 1, to = 5, "
                  "step = 1 }\n",
                  "exp.toml:5: [ranges] agents", "unknown key 'step'"},
        BadDesign{"RangeOutsideTheOption",
                  "[design]\nmethod = \"lhs\"\nsamples = 20\n[ranges]\nevaporate = { from = 0.5, "
                  "to = 1.5 }\n",
                  "exp.toml:5: [ranges] evaporate", "out of range 0..1"},
        BadDesign{"RangeOfAFixedOption",
                  "[fixed]\nagents = 4\n[design]\nmethod = \"lhs\"\nsamples = 4\n" + kRanges,
                  "exp.toml:7: [ranges] agents", "also in [fixed]"},
        BadDesign{"TableWithoutFile", "[design]\nmethod = \"table\"\n", "exp.toml:2: [design] file",
                  "missing"},
        BadDesign{"TableFileMissing", "[design]\nmethod = \"table\"\nfile = \"none.csv\"\n",
                  "exp.toml:3: [design] file", "cannot read"},
        BadDesign{"TableClimbsOut", "[design]\nmethod = \"table\"\nfile = \"../rows.csv\"\n",
                  "exp.toml:3: [design] file", "climbs out"},
        BadDesign{"TableValueRefused", "[design]\nmethod = \"table\"\nfile = \"bad.csv\"\n",
                  "bad.csv:3: evaporate", "out of range 0..1"},
        BadDesign{"TableRowShort", "[design]\nmethod = \"table\"\nfile = \"short.csv\"\n",
                  "short.csv:3: a row of 1 fields", "the header has 2"},
        BadDesign{"TableUnknownColumn", "[design]\nmethod = \"table\"\nfile = \"unknown.csv\"\n",
                  "unknown.csv:1: column 2 'colour'", "unknown option"},
        BadDesign{"TableNoRows", "[design]\nmethod = \"table\"\nfile = \"header.csv\"\n",
                  "header.csv:1: a header and no rows", ""},
        BadDesign{"TableColumnTwice", "[design]\nmethod = \"table\"\nfile = \"twice.csv\"\n",
                  "twice.csv:1: column 2 'agents'", "also column 1"},
        BadDesign{"TableRefusedOption", "[design]\nmethod = \"table\"\nfile = \"refused.csv\"\n",
                  "refused.csv:1: column 1 'seed'", "not allowed in an experiment"},
        BadDesign{"TableFlagNotBoolean", "[design]\nmethod = \"table\"\nfile = \"flag.csv\"\n",
                  "flag.csv:2: no-diffuse", "neither true nor false"},
        BadDesign{"TableOptionAlsoFixed",
                  "[fixed]\nagents = 4\n[design]\nmethod = \"table\"\nfile = \"rows.csv\"\n",
                  "rows.csv:1: column 1 'agents'", "also in [fixed]"},
        BadDesign{"TableWithVary",
                  "[vary]\nwiggle = [1]\n[design]\nmethod = \"table\"\nfile = \"rows.csv\"\n",
                  "exp.toml:2: [vary] wiggle", "from its file"},
        BadDesign{"SearchWithDesign", "[design]\nmethod = \"lhs\"\n[search]\nevaluations = 3\n",
                  "exp.toml:1: [design]", "a search chooses its own points"},
        BadDesign{"SearchWithoutRanges", "[search]\nevaluations = 3\n",
                  "exp.toml:1: [search] ranges", "missing"},
        BadDesign{"SearchOfFiveOptions",
                  "[search]\nevaluations = 3\n[search.ranges]\nagents = { from = 1, to = 2 }\n"
                  "angle = { from = 1, to = 2 }\nwiggle = { from = 1, to = 2 }\n"
                  "sniff = { from = 1, to = 2 }\nstrength = { from = 1, to = 2 }\n",
                  "exp.toml:3: [search.ranges]", "one to 4"},
        BadDesign{"SearchWithTopLevelRepetitions",
                  "repetitions = 2\n[search]\nevaluations = 3\n[search.ranges]\nagents = { from = "
                  "1, to = 2 }\n",
                  "exp.toml:1: repetitions", "in [search]"},
        BadDesign{"SearchRangeOutsideTheOption",
                  "[search]\nevaluations = 3\n[search.ranges]\nsniff = { from = 50, to = 101 }\n",
                  "exp.toml:4: [search.ranges] sniff", "out of range 0..100"}),
    trelvash::testing_support::ByCase{});

// --- a table design -----------------------------------------------------------------------------

class DesignFolder : public ScratchFolder {
 protected:
  // Calls RunSweep directly, without a command line. A failure is recorded with the messages of
  // the sweep but does not stop the test, since GoogleTest's fatal checks can't be used in a
  // function that returns a value. Without a shard the whole experiment is run.
  int Sweep(const TSweepExperiment& e, const fs::path& dir, std::int32_t jobs,
            std::optional<TShard> shard = std::nullopt) {
    std::ostringstream err;
    TSweepIo io{err};
    TSweepOptions options;
    options.out = dir.string();
    options.jobs = jobs;
    options.shard = shard;
    const int status = RunSweep(e, options, io);
    EXPECT_EQ(status, kExitOk) << err.str();
    return status;
  }

  // Returns the experiment even when the reading failed; the test is then marked as failed but
  // goes on with what it got.
  TSweepExperiment Read(const std::string& path) {
    const TExperimentResult r = ReadExperimentFile(path);
    EXPECT_TRUE(r.Ok()) << r.error;
    return r.experiment;
  }
};

TEST_F(DesignFolder, ATableDesignRunsItsRowsAndItsFolderKeepsTheTable) {
  fs::create_directories(root_ / "sub");
  // The lines end in CR LF on purpose. A carriage return left on the last field would make it
  // "true\r", which is neither true nor false.
  WriteFile(root_ / "sub" / "rows.csv",
            "agents,rule,no-diffuse\r\n10,hill,true\r\n30,roulette,false\r\n");
  const std::string path =
      Experiment(WithDesign("[design]\nmethod = \"table\"\nfile = \"sub/rows.csv\"\n"));
  const TSweepExperiment e = Read(path);
  // Two rows of two repetitions each.
  ASSERT_EQ(e.Runs(), 4);
  // Run 1 is the second repetition of the first row, hence 10 and hill again but seed 2. The
  // columns of the table come first, then [fixed], then the seed and the steps. A flag that is
  // true becomes a bare switch, with no value after it.
  EXPECT_EQ(e.Arguments(1),
            (std::vector<std::string>{"--agents", "10", "--rule", "hill", "--no-diffuse", "--width",
                                      "80", "--height", "60", "--cell-size", "4", "--seed", "2",
                                      "--steps", "60"}));
  // Run 2 is the first run of the second row, and index 2 is the column no-diffuse: the flag is
  // shown as a word here.
  EXPECT_EQ(e.Shown(2)[2], "false");
  const fs::path dir = root_ / "out";
  Sweep(e, dir, 2);
  // The copy keeps the relative path, sub/rows.csv, and the same content, so the folder can be
  // read without the place it came from.
  EXPECT_EQ(ReadFile(dir / "sub" / "rows.csv"), ReadFile(root_ / "sub" / "rows.csv"));
  const std::string runs = ReadFile(dir / "runs.csv");
  EXPECT_TRUE(runs.starts_with("run,combination,repetition,seed,agents,rule,no-diffuse,width,"))
      << runs;
  // The folder's own copy is what collect reads: the same tables.
  fs::remove(dir / "runs.csv");
  // Builds runs.csv again after it was removed above, from what the folder holds.
  ASSERT_TRUE(Collect(dir.string()).Ok());
  EXPECT_EQ(ReadFile(dir / "runs.csv"), runs);
  // Another table under the same name is another experiment.
  WriteFile(root_ / "sub" / "rows.csv", "agents,rule,no-diffuse\n11,hill,true\n");
  // RunSweep is called directly here because the helper Sweep expects success, and this run has to
  // be refused.
  std::ostringstream err;
  TSweepIo io{err};
  TSweepOptions options;
  options.out = dir.string();
  // The experiment is read again because `e` still holds the old rows. The text of the experiment
  // file has not changed, so the difference can be told from the content of the table alone.
  EXPECT_EQ(RunSweep(Read(path), options, io), kExitUsage);
  EXPECT_NE(err.str().find("of the design's table differs"), std::string::npos) << err.str();
}

// --- the folder's guarantees, for every design --------------------------------------------------

class EveryDesign : public DesignFolder, public testing::WithParamInterface<const char*> {};

// Four folders are filled in different ways from the same experiment, and the one made by a single
// job is the reference for the others.
TEST_P(EveryDesign, GivesTheSameBytesForAnyJobsAfterAnInterruptionAndFromShards) {
  // Written for every design, though it is the table design that reads it.
  WriteFile(root_ / "rows.csv", "agents,evaporate\n10,0.1\n20,0.3\n40,0.25\n");
  const std::string path = Experiment(WithDesign(GetParam()));
  const TSweepExperiment e = Read(path);
  const fs::path one = root_ / "one", three = root_ / "three", resumed = root_ / "resumed",
                 parts = root_ / "parts";
  Sweep(e, one, 1);
  Sweep(e, three, 3);
  // Taken once, before the other folders are compared, and then used for all three comparisons.
  const auto clean = Snapshot(one);
  EXPECT_EQ(Snapshot(three), clean);
  // As a kill leaves a folder: runs lost, one cut short, no tables; the same run finishes it.
  Sweep(e, resumed, 2);
  fs::remove(resumed / "runs" / "run-000001.csv");
  // A file that exists but holds a third of its text is the harder case: the second sweep has to
  // notice that the run is incomplete, not just that a file is missing.
  const std::string cut = ReadFile(resumed / "runs" / "run-000002.csv");
  WriteFile(resumed / "runs" / "run-000002.csv", cut.substr(0, cut.size() / 3));
  // With both tables gone, the second sweep has to write them anew and not only fill in the runs.
  fs::remove(resumed / "runs.csv");
  fs::remove(resumed / "steps.csv");
  Sweep(e, resumed, 2);
  EXPECT_EQ(Snapshot(resumed), clean);
  // Three shards, collected.
  for (std::int64_t k = 0; k < 3; ++k) Sweep(e, parts, 1, TShard{k, 3});
  // The shards ran one after another into the same folder; it is after collecting that the folder
  // must equal that of one full sweep.
  ASSERT_TRUE(Collect(parts.string()).Ok());
  EXPECT_EQ(Snapshot(parts), clean);
}

// With two repetitions these make 10, 16, 12, 6 and 4 runs. Even the smallest, the grid, has a run
// 1 and a run 2, which the test removes and cuts short, so a smaller design would break it.
INSTANTIATE_TEST_SUITE_P(
    Designs, EveryDesign,
    testing::Values("[design]\nmethod = \"lhs\"\nsamples = 5\nseed = 2\n[ranges]\n"
                    "evaporate = { from = 0.05, to = 0.5 }\nagents = { from = 10, to = 60 }\n",
                    "[design]\nmethod = \"sobol\"\nsamples = 2\n[ranges]\n"
                    "evaporate = { from = 0.05, to = 0.5 }\nagents = { from = 10, to = 60 }\n",
                    "[design]\nmethod = \"morris\"\nsamples = 2\nlevels = 4\n[ranges]\n"
                    "evaporate = { from = 0.05, to = 0.5 }\nagents = { from = 10, to = 60 }\n",
                    "[design]\nmethod = \"table\"\nfile = \"rows.csv\"\n",
                    "[design]\nmethod = \"grid\"\n[vary]\nagents = [10, 30]\n"),
    [](const testing::TestParamInfo<const char*>& info) {
      const std::string_view text = info.param;
      // The 10 is the length of the text searched for, up to and including its opening quote, so
      // `at` is the first letter of the method.
      const std::size_t at = text.find("method = \"") + 10;
      // Reads up to the closing quote, giving names such as "lhs". GoogleTest needs the names of a
      // suite to be unique, so a second design of the same method would need another naming.
      return std::string(text.substr(at, text.find('"', at) - at));
    });

// --- the design's table and the analysis of a folder --------------------------------------------

TEST_F(DesignFolder, TheAnalysisOfAFolderIsThatOfItsDesignsTableAndItsMeans) {
  const std::string path = Experiment(kSobol);
  const TSweepExperiment e = Read(path);
  const fs::path dir = root_ / "out";
  Sweep(e, dir, 3);
  const std::string design = (root_ / "design.csv").string();
  std::ostringstream out, err;
  TSweepIo io{err};
  // The array owns the text and argv below only points into it, so it has to stay alive until
  // SweepMain returns. Its five entries match the size of argv and the count passed.
  const std::string args[] = {"trelvash-sweep", "design", path, "--out", design};
  const char* argv[5];
  for (int i = 0; i < 5; ++i) argv[i] = args[i].c_str();
  ASSERT_EQ(SweepMain(5, argv, out, io), kExitOk) << err.str();
  std::ostringstream direct;
  // The same table written without the command, so the file made by the command can be compared
  // with it in full.
  WriteDesignTable(e, direct);
  EXPECT_EQ(ReadFile(design), direct.str());

  // The values: the mean over each point's two runs of the largest trail at the last step.
  const TAnalysis folder = AnalyseFolder(dir.string(), TMetric::kLargest, std::nullopt);
  ASSERT_TRUE(folder.Ok()) << folder.error;
  EXPECT_EQ(folder.method, TDesignMethod::Sobol);
  const std::vector<std::string> lines = Lines(ReadFile(dir / "runs.csv"));
  std::string values = "largest\n";
  const std::vector<std::string> header = CsvFields(lines[0]);
  // The column is looked up by name, so others may be added before it; the header has to contain
  // "largest" for the index to be valid.
  const std::size_t column =
      static_cast<std::size_t>(std::find(header.begin(), header.end(), "largest") - header.begin());
  for (std::size_t p = 0; p < 40; ++p) {
    const double mean = (std::stod(CsvFields(lines[1 + 2 * p])[column]) +
                         std::stod(CsvFields(lines[2 + 2 * p])[column])) /
                        2;
    std::ostringstream v;
    // 17 significant digits bring a double back unchanged when it is read. The default of 6 would
    // alter the means, and the two analyses could then differ in their last digits.
    v.precision(17);
    v << mean;
    values += v.str() + "\n";
  }
  // The values carry no point numbers, so they belong to the design's rows by their order; that is
  // why the loop above writes them point by point.
  const TAnalysis fromTable = AnalyseDesign(ReadDesignTable(ReadFile(design)),
                                            ReadValuesColumn(values, "v.csv", "largest").values);
  ASSERT_TRUE(fromTable.Ok()) << fromTable.error;
  // Comparing the text of the CSV covers all the figures it prints at once, with no tolerance.
  EXPECT_EQ(AnalysisCsv(fromTable), AnalysisCsv(folder));
  // A step that was not recorded, and the runs' outputs at one that was.
  EXPECT_NE(AnalyseFolder(dir.string(), TMetric::kLargest, 7).error.find("not recorded"),
            std::string::npos);
  // With record-every = 20, step 40 of the 60 was recorded, while the 7 asked for above was not.
  EXPECT_TRUE(AnalyseFolder(dir.string(), TMetric::kMarked, 40).Ok());
}

}  // namespace
}  // namespace trelvash::sweep
