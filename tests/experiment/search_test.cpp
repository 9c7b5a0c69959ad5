// The search: the optimiser on functions whose answer is known, and a search of real runs
// into its folder, the same bytes when given again after a kill, its table and its report,
// and its command lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>

#include "experiment/experiment.h"
#include "experiment/search.h"
#include "tests/experiment/sweep_test_support.h"
#include "tools/sweep/sweep_command.h"

namespace trelvash::sweep {
namespace {

using namespace testing_support;

// Checks the search at two levels. First, MinimiseDistance is driven directly with small
// arithmetic functions, so the right answer is known and the number of evaluations can be counted.
// Then the SearchFolder tests go through SweepMain or RunSearch with real runs in a scratch
// folder, and compare exit status, messages and file bytes. The kill test needs its steps in
// order: a finished search is snapshotted, files are taken away, and the same command must restore
// that snapshot.
TEST(MinimiseDistance, FindsWhereAMonotoneFunctionMeetsTheTarget) {
  // mean = 100 x^2 meets 25 at x = 1/2; the optimiser keeps to the bounds and gets there
  // within its evaluations (a smooth function: its linear models converge fast).
  const std::vector<TSearchEvaluation> done = MinimiseDistance(
      1, 60, 25, [](const std::vector<double>& u) -> std::optional<TSearchEvaluation> {
        // At u = 0.5 this gives 100 * 0.25 = 25. The slope there is 100, so an error of 0.001 in
        // the point moves the mean by about 0.1, which is why the two tolerances below go
        // together.
        const double y = 100 * u[0] * u[0];
        // The point is left empty: the evaluator returns only numbers, and the test reads `unit`
        // from the results afterwards, so the optimiser has to fill it in.
        return TSearchEvaluation{{}, y, y, y};
      });
  // Fatal, because the next line indexes `done` with the position BestEvaluation returns, and an
  // empty list has no such position.
  ASSERT_FALSE(done.empty());
  const TSearchEvaluation& best = done[BestEvaluation(done, 25)];
  EXPECT_NEAR(best.unit[0], 0.5, 1e-3);
  EXPECT_NEAR(best.mean, 25, 0.1);
  for (const TSearchEvaluation& e : done) {
    EXPECT_GE(e.unit[0], 0.0);
    EXPECT_LE(e.unit[0], 1.0);
  }
}

TEST(MinimiseDistance, FindsAPointOnTheTargetsLineInTwoDimensionsAndStopsWhenAsked) {
  // mean = x + 2 y is 1 along a line; any point on it is an answer.
  int calls = 0;
  // Counts its own calls through the captured `calls`, so the length of the returned list can be
  // held against the work really done. The second search below reuses it through a wrapper.
  const TEvaluate plane = [&](const std::vector<double>& u) -> std::optional<TSearchEvaluation> {
    ++calls;
    const double y = u[0] + 2 * u[1];
    return TSearchEvaluation{{}, y, y, y};
  };
  const std::vector<TSearchEvaluation> done = MinimiseDistance(2, 80, 1, plane);
  const TSearchEvaluation& best = done[BestEvaluation(done, 1)];
  // Only the sum is checked, since (1, 0), (0, 0.5) and (0.5, 0.25) are all equally right and the
  // test must not prefer one.
  EXPECT_NEAR(best.unit[0] + 2 * best.unit[1], 1, 1e-3);
  EXPECT_LE(done.size(), 80u);
  // One entry for each call: no evaluation is dropped from the list, and none is listed twice.
  EXPECT_EQ(static_cast<int>(done.size()), calls);
  // An evaluation that ends the search ends it there.
  calls = 0;
  const std::vector<TSearchEvaluation> ended = MinimiseDistance(
      2, 80, 1, [&](const std::vector<double>& u) -> std::optional<TSearchEvaluation> {
        // `calls` grows only inside `plane`, so it is 3 when the fourth point is asked for. That
        // request returns nothing and adds no entry, which leaves the three finished evaluations.
        if (calls == 3) return std::nullopt;
        return plane(u);
      });
  EXPECT_EQ(ended.size(), 3u);
}

// At most 6 evaluations of 2 repetitions, so 12 short runs. The seeds 4 and 5, the row limits and
// the column names asserted below all follow from this text; change them together.
constexpr const char* kSearch = R"(steps = 60
seed = 4
record-every = 20
[fixed]
width = 80
height = 60
cell-size = 4
[search]
evaluations = 6
repetitions = 2
[search.ranges]
agents = { from = 10, to = 60 }
evaporate = { from = 0.05, to = 0.5 }
)";

class SearchFolder : public ScratchFolder {
 protected:
  // Runs the program's main inside the test process. `out` and `err` are overwritten by each call,
  // not appended to, so a check must come before the next call. The argument pointers refer to the
  // strings in `args`, which outlive the call.
  int Main(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::vector<const char*> argv{"trelvash-sweep"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    TSweepIo io{e};
    const int status = SweepMain(static_cast<int>(argv.size()), argv.data(), o, io);
    out = o.str();
    err = e.str();
    return status;
  }
};

TEST_F(SearchFolder, MakesItsEvaluationsRunsWritesItsTablesAndGoesOnAfterAKill) {
  const std::string path = Experiment(kSearch);
  const fs::path dir = root_ / "out";
  std::string out, err;
  ASSERT_EQ(Main({"search", path, "--metric", "marked", "--target", "150", "--out", dir.string(),
                  "--jobs", "2"},
                 out, err),
            kExitOk)
      << err;
  const auto clean = Snapshot(dir);
  const std::vector<std::string> rows = Lines(clean.at("search.csv"));
  ASSERT_GE(rows.size(), 2u);
  // Six evaluations and the header line make seven. Fewer are accepted, since the limit is an
  // upper bound.
  EXPECT_LE(rows.size(), 7u);
  EXPECT_EQ(rows[0], "evaluation,agents,evaporate,mean,min,max");
  // Each evaluation's runs are in the tables, with the same seeds for every evaluation.
  const std::vector<std::string> runs = Lines(clean.at("runs.csv"));
  // A header and two repetitions for each evaluation: six evaluations would give 1 + 2 * 6 = 13
  // lines.
  EXPECT_EQ(runs.size(), 1 + 2 * (rows.size() - 1));
  EXPECT_EQ(CsvFields(runs[1])[3], "4");
  EXPECT_EQ(CsvFields(runs[2])[3], "5");
  // The third run opens the second evaluation and starts again at seed 4. With equal seeds,
  // evaluations differ by their parameters and not by their random numbers.
  EXPECT_EQ(CsvFields(runs[3])[3], "4");
  // The report: the best row, its spread and the command of its first run.
  EXPECT_NE(out.find("best of " + std::to_string(rows.size() - 1) + " evaluations"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("trelvash-batch --agents "), std::string::npos) << out;
  EXPECT_NE(out.find(" --seed 4 --steps 60\n"), std::string::npos) << out;

  // As a kill leaves it: the last evaluation's runs lost, the tables not yet written.
  fs::remove(dir / "search.csv");
  fs::remove(dir / "runs.csv");
  fs::remove(dir / "runs" / ("run-00000" + std::to_string(2 * (rows.size() - 1) - 1) + ".csv"));
  std::string again;
  // The command is repeated without `--jobs 2`, so the comparison below also shows that the number
  // of jobs leaves no trace in the files or the report.
  ASSERT_EQ(Main({"search", path, "--metric", "marked", "--target", "150", "--out", dir.string()},
                 again, err),
            kExitOk)
      << err;
  EXPECT_EQ(Snapshot(dir), clean);
  EXPECT_EQ(again, out);
  // Collect, run and analyse leave a search to the search.
  EXPECT_EQ(Main({"analyse", dir.string(), "--metric", "marked"}, out, err), kExitUsage);
  EXPECT_NE(err.find("a search has no design to analyse"), std::string::npos) << err;
  EXPECT_EQ(Main({"collect", dir.string()}, out, err), kExitUsage);
  EXPECT_NE(err.find("holds a search"), std::string::npos) << err;
  EXPECT_EQ(Main({"run", path, "--out", (root_ / "x").string()}, out, err), kExitUsage);
  EXPECT_NE(err.find("give it to trelvash-sweep search"), std::string::npos) << err;
}

TEST_F(SearchFolder, AnInterruptionEndsTheSearchWithoutItsTables) {
  const TExperimentResult read = ReadExperimentFile(Experiment(kSearch));
  ASSERT_TRUE(read.Ok()) << read.error;
  // Already set before the search starts, so the outcome does not depend on timing.
  const std::atomic<bool> interrupted{true};
  std::ostringstream out, err;
  TSweepIo io{err};
  // Main builds its own TSweepIo and offers no way to set this pointer, hence the direct call of
  // RunSearch here.
  io.interrupted = &interrupted;
  TSearchOptions options;
  options.out = (root_ / "out").string();
  options.metric = TMetric::kMarked;
  // The target is given both as text and as a number; RunSearch gets the options without the
  // command line's parsing, so the two must be kept equal by hand.
  options.targetText = "150";
  options.target = 150;
  EXPECT_EQ(RunSearch(read.experiment, options, io, out), kExitInterrupted);
  EXPECT_NE(err.str().find("interrupted"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(root_ / "out" / "search.csv"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "runs.csv"));
  EXPECT_EQ(out.str(), "");
}

TEST_F(SearchFolder, BadCommandLinesAreRefusedWithOneLineAndStatus2) {
  const std::string path = Experiment(kSearch);
  // A valid experiment with a [vary] table but no [search] table. It has its own file name so that
  // it does not replace the search file written just before.
  const std::string grid = Experiment("steps = 5\n[vary]\nagents = [1, 2]\n", "grid.toml");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"search", path, "--target", "3", "--out", "d"}, "search: no --metric"},
      {{"search", path, "--metric", "size", "--target", "3", "--out", "d"}, "'size' is not one of"},
      {{"search", path, "--metric", "largest", "--out", "d"}, "no --target"},
      {{"search", path, "--metric", "largest", "--target", "many", "--out", "d"},
       "'many' is not a number"},
      {{"search", path, "--metric", "largest", "--target", "3"}, "no --out DIR"},
      {{"search", grid, "--metric", "largest", "--target", "3", "--out", "d"}, "no [search] table"},
      {{"design", path}, "design: no --out"},
      {{"design", path, "--out", "x.csv"}, "a search chooses its points as it goes"},
      {{"design", "--out", "x.csv"}, "design: no experiment file"},
      {{"analyse", "dir"}, "analyse: no --metric"},
      {{"analyse", "dir", "--metric", "size"}, "'size' is not one of"},
      {{"analyse", "dir", "--metric", "largest", "--design", "d.csv", "--values", "v.csv"},
       "a folder 'dir' and --design"},
      {{"analyse", "--metric", "y", "--design", "d.csv"}, "--design without --values"},
      {{"analyse", "--metric", "y", "--design", "d.csv", "--values", "v.csv", "--step", "3"},
       "--step is for a folder"},
      {{"analyse", "dir", "--metric", "largest", "--resamples", "0"},
       "'0' is not a number 1..100000"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(Main(c.args, out, err), kExitUsage) << c.says;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // Exactly one line break: a refusal is a single line, with no usage text after it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(SearchFolder, AnalyseOfAnotherModelsValuesWritesBesideThem) {
  const std::string design = (root_ / "d.csv").string();
  // The points rise while the values go 1, 2, 4, 3, so the ranks agree except for the last two: a
  // strong relation, but not a perfect one.
  WriteFile(design, "point,unit:a\n0,0.1\n1,0.5\n2,0.7\n3,0.9\n");
  WriteFile(root_ / "v.csv", "y,z\n1,0\n2,0\n4,0\n3,0\n");
  std::string out, err;
  ASSERT_EQ(
      Main({"analyse", "--design", design, "--values", (root_ / "v.csv").string(), "--metric", "y"},
           out, err),
      kExitOk)
      << err;
  // The data row is taken from the file itself, so this fixes the header, the single row for the
  // single parameter and the final line break, but not the computed figures. The file name comes
  // from the metric, its folder from the values file.
  EXPECT_EQ(ReadFile(root_ / "analysis-y.csv"),
            "parameter,prcc,p_value\n" + Lines(ReadFile(root_ / "analysis-y.csv"))[1] + "\n");
  EXPECT_TRUE(out.starts_with("parameter  ")) << out;
  WriteFile(root_ / "v.csv", "y\n1\nfour\n");
  EXPECT_EQ(
      Main({"analyse", "--design", design, "--values", (root_ / "v.csv").string(), "--metric", "y"},
           out, err),
      kExitUsage);
  EXPECT_NE(err.find("v.csv:3: y: 'four' is no finite number"), std::string::npos) << err;
}

}  // namespace
}  // namespace trelvash::sweep
