// Running an experiment into its folder: the layout and the tables, the same bytes for any
// number of jobs and after interruptions, the refusals up front, and each row's command
// reproducing its run in trelvash-batch.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "experiment/experiment.h"
#include "experiment/folder.h"
#include "experiment/sweep_run.h"
#include "tests/experiment/sweep_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/png_read.h"
#include "tools/sweep/sweep_command.h"

namespace trelvash::sweep {
namespace {

using namespace testing_support;

// Eight small runs: two rates, two agent counts, two repetitions; steps 0, 40, 80 and 119
// recorded.
constexpr const char* kSmall = R"(# a small experiment
steps = 120
repetitions = 2
seed = 7
record-every = 40
[fixed]
width = 120
height = 90
cell-size = 4
[vary]
evaporate = [0.05, 0.25]
agents = [20, 60]
)";

class SweepFolder : public ScratchFolder {
 protected:
  struct TResult {
    int status = -1;
    std::string err;
  };

  TSweepExperiment Read(const std::string& text) {
    const TExperimentResult r = ReadExperimentFile(Experiment(text));
    EXPECT_TRUE(r.Ok()) << r.error;
    return r.experiment;
  }

  TResult Sweep(const TSweepExperiment& experiment, const fs::path& dir, TSweepOptions options = {},
                const std::atomic<bool>* interrupted = nullptr) {
    std::ostringstream err;
    TSweepIo io{err};
    io.interrupted = interrupted;
    options.out = dir.string();
    if (options.jobs == 0) options.jobs = 2;
    const int status = RunSweep(experiment, options, io);
    return {status, err.str()};
  }

  /// A clean sweep of `text` in a folder of its own, for comparison.
  std::map<std::string, std::string> Clean(const std::string& text, TSweepOptions options = {}) {
    const fs::path dir = root_ / "clean";
    fs::remove_all(dir);
    const TResult r = Sweep(Read(text), dir, options);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    return Snapshot(dir);
  }
};

TEST_F(SweepFolder, LaysOutTheFolderAndItsTables) {
  const TSweepExperiment e = Read(kSmall);
  const fs::path dir = root_ / "out";
  const TResult r = Sweep(e, dir);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  const auto files = Snapshot(dir);
  EXPECT_EQ(Names(files), (std::vector<std::string>{
                              ".trelvash-sweep.lock", "experiment.toml", "runs.csv",
                              "runs/run-000000.csv", "runs/run-000001.csv", "runs/run-000002.csv",
                              "runs/run-000003.csv", "runs/run-000004.csv", "runs/run-000005.csv",
                              "runs/run-000006.csv", "runs/run-000007.csv", "steps.csv"}));
  EXPECT_EQ(files.at("experiment.toml"), kSmall);

  const std::vector<std::string> steps = Lines(files.at("steps.csv"));
  ASSERT_EQ(steps.size(), 1u + 8 * 4);
  EXPECT_EQ(steps[0], "run,step,marked,trails,largest,on_trail");
  const std::vector<std::string> runs = Lines(files.at("runs.csv"));
  ASSERT_EQ(runs.size(), 1u + 8);
  EXPECT_EQ(runs[0],
            "run,combination,repetition,seed,evaporate,agents,width,height,cell-size,marked,"
            "trails,largest,on_trail,command");
  for (std::int64_t run = 0; run < 8; ++run) {
    const std::vector<std::string> row = CsvFields(runs[static_cast<std::size_t>(run) + 1]);
    ASSERT_EQ(row.size(), 14u) << runs[static_cast<std::size_t>(run) + 1];
    const TRunPlace place = e.Place(run);
    EXPECT_EQ(row[0], std::to_string(run));
    EXPECT_EQ(row[1], std::to_string(place.combination));
    EXPECT_EQ(row[2], std::to_string(place.repetition));
    EXPECT_EQ(row[3], std::to_string(7 + run));
    const std::vector<std::string> shown = e.Shown(run);
    EXPECT_EQ(std::vector<std::string>(row.begin() + 4, row.begin() + 9), shown);
    // The run's steps in order, and its last row's metrics in the run's row.
    std::vector<std::string> mine;
    for (const std::string& line : steps) {
      if (line.starts_with(std::to_string(run) + ",")) mine.push_back(line);
    }
    ASSERT_EQ(mine.size(), 4u);
    const char* recorded[] = {"0", "40", "80", "119"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(CsvFields(mine[i])[1], recorded[i]);
    const std::vector<std::string> last = CsvFields(mine.back());
    EXPECT_EQ(std::vector<std::string>(row.begin() + 9, row.begin() + 13),
              std::vector<std::string>(last.begin() + 2, last.end()));
    EXPECT_EQ(row[13], "trelvash-batch --evaporate " + shown[0] + " --agents " + shown[1] +
                           " --width 120 --height 90 --cell-size 4 --seed " +
                           std::to_string(7 + run) + " --steps 120");
  }
  // Step 0 sees the field as set up: nothing marked yet.
  EXPECT_EQ(steps[1], "0,0,0,0,0,0");
}

TEST_F(SweepFolder, AProgressBarIsDrawnOnlyWhenAskedForAndClearedAtTheEnd) {
  const std::string text = "steps = 3000\nrepetitions = 4\n";
  std::ostringstream err;
  TSweepIo io{err};
  io.progress = true;
  TSweepOptions options;
  options.out = (root_ / "bar").string();
  options.jobs = 1;
  ASSERT_EQ(RunSweep(Read(text), options, io), kExitOk) << err.str();
  const std::string shown = err.str();
  EXPECT_TRUE(shown.starts_with("\r[")) << shown;
  EXPECT_NE(shown.find("/4 runs"), std::string::npos) << shown;
  // The rate and the time left join the bar once 0.3 s have passed, which a fast machine may
  // never reach in so small an experiment: where the rate shows, so must the time left.
  if (shown.find(" steps/s") != std::string::npos) {
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
  }
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  // Without a terminal, nothing.
  EXPECT_EQ(Sweep(Read(text), root_ / "quiet").err, "");
}

TEST(ProgressLine, ShowsRunsAndOnceMeasuredTheRateAndTheTimeLeft) {
  const struct {
    std::int64_t done, total, steps, allSteps;
    double seconds;
    const char* line;
  } cases[] = {
      {0, 4, 0, 12000, 0.1, "[........................] 0/4 runs"},
      {1, 4, 500, 12000, 0.2, "[######..................] 1/4 runs"},
      {2, 4, 6000, 12000, 1.0, "[############............] 2/4 runs  6000 steps/s  0:00:01 left"},
      {4, 4, 12000, 12000, 2.0, "[########################] 4/4 runs  6000 steps/s  0:00:00 left"},
      {1, 40, 1000, 7201000, 1.0,
       "[........................] 1/40 runs  1000 steps/s  2:00:00 left"},
      {0, 0, 0, 0, 0.0, "[########################] 0/0 runs"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine(c.done, c.total, c.steps, c.allSteps, c.seconds), c.line);
  }
}

TEST_F(SweepFolder, TablesAreTheSameBytesForOneAndThreeJobs) {
  const TSweepExperiment e = Read(kSmall);
  TSweepOptions one;
  one.jobs = 1;
  TSweepOptions three;
  three.jobs = 3;
  ASSERT_EQ(Sweep(e, root_ / "one", one).status, kExitOk);
  ASSERT_EQ(Sweep(e, root_ / "three", three).status, kExitOk);
  const auto a = Snapshot(root_ / "one");
  EXPECT_EQ(a, Snapshot(root_ / "three"));
  // And the trails are not trivially empty.
  EXPECT_NE(a.at("runs.csv").find(",0.25,60,"), std::string::npos);
}

TEST_F(SweepFolder, ResumingAfterLostAndDamagedRunFilesAndStrayTemporariesGivesTheSameBytes) {
  const auto clean = Clean(kSmall);
  const TSweepExperiment e = Read(kSmall);
  const fs::path dir = root_ / "out";
  ASSERT_EQ(Sweep(e, dir).status, kExitOk);
  // As a power cut or kill -9 could leave it: some runs never finished, one file cut short,
  // temporary files of a run and of a table, and no tables.
  fs::remove(dir / "runs" / "run-000002.csv");
  fs::remove(dir / "runs" / "run-000005.csv");
  const std::string cut = ReadFile(dir / "runs" / "run-000006.csv");
  WriteFile(dir / "runs" / "run-000006.csv", cut.substr(0, cut.size() / 2));
  WriteFile(dir / "runs" / ".run-000003.csv.a1B2c3", "3,0,0,");
  WriteFile(dir / ".steps.csv.Qw3rTy", "run,step");
  fs::remove(dir / "runs.csv");
  fs::remove(dir / "steps.csv");

  const TResult r = Sweep(e, dir);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(Snapshot(dir), clean);
}

TEST_F(SweepFolder, ARunFileOfAnotherExperimentIsRunAgain) {
  const auto clean = Clean(kSmall);
  const fs::path dir = root_ / "out";
  ASSERT_EQ(Sweep(Read(kSmall), dir).status, kExitOk);
  std::string other = ReadFile(dir / "runs" / "run-000001.csv");
  other.replace(other.find("experiment ") + 11, 4, "ffff");
  WriteFile(dir / "runs" / "run-000001.csv", other);
  ASSERT_EQ(Sweep(Read(kSmall), dir).status, kExitOk);
  EXPECT_EQ(Snapshot(dir), clean);
}

TEST_F(SweepFolder, AnInterruptionBeforeTheFirstStepLeavesNoRunAndNoTable) {
  const fs::path dir = root_ / "out";
  const std::atomic<bool> interrupted{true};
  const TResult r = Sweep(Read(kSmall), dir, {}, &interrupted);
  EXPECT_EQ(r.status, kExitInterrupted);
  EXPECT_EQ(r.err,
            "trelvash-sweep: interrupted: 0 of 8 runs are finished; the same command again runs "
            "the others\n");
  EXPECT_EQ(Names(Snapshot(dir)),
            (std::vector<std::string>{".trelvash-sweep.lock", "experiment.toml"}));
  EXPECT_TRUE(fs::is_directory(dir / "runs"));
}

TEST_F(SweepFolder, AnInterruptionUnderWayKeepsTheFinishedRunsAndTheSameCommandFinishes) {
  // Longer runs, so that the interruption comes while runs are under way.
  const std::string text =
      "steps = 3000\nrepetitions = 6\nrecord-every = 1000\n[fixed]\nwidth = 200\nheight = 200\n";
  const auto clean = Clean(text);
  const TSweepExperiment e = Read(text);
  const fs::path dir = root_ / "out";
  std::atomic<bool> interrupted{false};
  std::thread watcher([&] {
    // Interrupt as soon as the first run is finished.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir / "runs" / "run-000000.csv") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    interrupted = true;
  });
  TSweepOptions options;
  options.jobs = 1;
  const TResult r = Sweep(e, dir, options, &interrupted);
  watcher.join();
  ASSERT_EQ(r.status, kExitInterrupted) << r.err;
  const auto left = Snapshot(dir);
  EXPECT_EQ(left.count("runs.csv"), 0u);
  EXPECT_EQ(left.count("steps.csv"), 0u);
  std::size_t kept = 0;
  for (const auto& [name, bytes] : left) {
    // Only complete run files: each as the clean sweep has it.
    EXPECT_EQ(bytes, clean.at(name)) << name;
    kept += name.starts_with("runs/") ? 1 : 0;
  }
  EXPECT_GE(kept, 1u);
  EXPECT_LT(kept, 6u);

  const TResult again = Sweep(e, dir, options);
  ASSERT_EQ(again.status, kExitOk) << again.err;
  EXPECT_EQ(Snapshot(dir), clean);
}

TEST_F(SweepFolder, AFolderOfAnotherExperimentIsRefusedAndLeftAsItWas) {
  const fs::path dir = root_ / "out";
  ASSERT_EQ(Sweep(Read(kSmall), dir).status, kExitOk);
  const auto before = Snapshot(dir);
  // The same experiment but for a comment is another file.
  const TResult r = Sweep(Read(std::string(kSmall) + "# and a comment\n"), dir);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("holds another experiment"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 1u);
  EXPECT_EQ(Snapshot(dir), before);
}

TEST_F(SweepFolder, AFolderWithOtherFilesIsRefused) {
  const fs::path dir = root_ / "out";
  fs::create_directories(dir);
  WriteFile(dir / "notes.txt", "mine");
  const TResult r = Sweep(Read(kSmall), dir);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("is not empty"), std::string::npos) << r.err;
  EXPECT_EQ(Names(Snapshot(dir)), std::vector<std::string>{"notes.txt"});
}

TEST_F(SweepFolder, AnEmptyFolderIsTaken) {
  const fs::path dir = root_ / "out";
  fs::create_directories(dir);
  EXPECT_EQ(Sweep(Read(kSmall), dir).status, kExitOk);
}

TEST_F(SweepFolder, RunsThatDoNotFitInMemoryAreRefusedUpFrontWithTheFigures) {
  const TSweepExperiment e = Read(kSmall);
  const TExtended perRun = e.figures.maxRunBytes;
  const fs::path dir = root_ / "out";
  TSweepOptions options;
  options.jobs = 3;
  // Room for two runs at a time, not three.
  options.memoryBytes = perRun * 2.5;
  TResult r = Sweep(e, dir, options);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("3 runs at a time need up to"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("give fewer --jobs"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir));
  // No room for even one.
  options.memoryBytes = perRun / 2;
  r = Sweep(e, dir, options);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("a run of this experiment needs up to"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir));
  // Two at a time fit.
  options.jobs = 2;
  options.memoryBytes = perRun * 2.5;
  EXPECT_EQ(Sweep(e, dir, options).status, kExitOk);
}

TEST_F(SweepFolder, ResultsThatDoNotFitOnTheDiskAreRefusedUpFrontWithTheFigures) {
  const TSweepExperiment e = Read(kSmall);
  const fs::path dir = root_ / "out";
  TSweepOptions options;
  options.freeDiskBytes = 1000;
  const TResult r = Sweep(e, dir, options);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("the results need up to"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("MiB free"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir));
  // What is free is rounded down, what is needed up: 1000 bytes are no MiB free.
  EXPECT_NE(r.err.find(", which has 0 MiB free"), std::string::npos) << r.err;
  // The estimate is an upper bound: what was written fits in it.
  options.freeDiskBytes.reset();
  ASSERT_EQ(Sweep(e, dir, options).status, kExitOk);
  std::size_t written = 0;
  for (const auto& [name, bytes] : Snapshot(dir)) written += bytes.size();
  EXPECT_LE(written, 2 * (e.figures.runsTableBytes + e.figures.stepsTableBytes) + 8 * 96 + 2000);
}

TEST_F(SweepFolder, WithoutDiffusionTheTrailsAreMeasuredOnTheCountedCells) {
  // The observer checks its marked cells against each step's count; a mismatch would fail
  // the run.
  const std::string text = std::string(kSmall) + "no-diffuse = [true, false]\n";
  const fs::path dir = root_ / "out";
  const TResult r = Sweep(Read(text), dir);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(Lines(ReadFile(dir / "runs.csv")).size(), 17u);
}

TEST_F(SweepFolder, EachRowsCommandReproducesItsRunInTheBatchRunner) {
  const std::string text = std::string(kSmall) + "rule = [\"roulette\"]\n";
  const fs::path dir = root_ / "out";
  ASSERT_EQ(Sweep(Read(text), dir).status, kExitOk);
  const std::vector<std::string> runs = Lines(ReadFile(dir / "runs.csv"));
  const std::vector<std::string> steps = Lines(ReadFile(dir / "steps.csv"));
  const std::string batchFolder = fs::path(TRELVASH_BATCH_EXE).parent_path().string();
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const std::vector<std::string> row = CsvFields(runs[i]);
    const std::string& command = row.back();
    // The command as a shell reads it, with the built trelvash-batch first on the PATH.
    const std::string shell = "PATH='" + batchFolder + "':\"$PATH\"; " + command;
    FILE* pipe = ::popen(shell.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string csv;
    char block[4096];
    while (const std::size_t n = std::fread(block, 1, sizeof block, pipe)) csv.append(block, n);
    ASSERT_EQ(::pclose(pipe), 0) << command;
    const std::vector<std::string> batchRows = Lines(csv);
    ASSERT_EQ(batchRows.size(), 121u) << command;
    // Every recorded step's marked count is the batch runner's row of that step.
    int compared = 0;
    for (const std::string& line : steps) {
      const std::vector<std::string> s = CsvFields(line);
      if (s[0] != row[0]) continue;
      const std::size_t step = std::stoul(s[1]);
      EXPECT_EQ(batchRows[step + 1], s[1] + "," + s[2]) << command;
      ++compared;
    }
    EXPECT_EQ(compared, 4) << command;
  }
}

TEST_F(SweepFolder, CollectReadsOnlyTheFolderAndNamesTheMissingRuns) {
  const fs::path dir = root_ / "out";
  ASSERT_EQ(Sweep(Read(kSmall), dir).status, kExitOk);
  const auto full = Snapshot(dir);
  fs::remove(dir / "runs.csv");
  fs::remove(dir / "steps.csv");
  // From the folder alone, the same tables.
  ASSERT_TRUE(Collect(dir.string()).Ok());
  EXPECT_EQ(Snapshot(dir), full);

  fs::remove(dir / "runs.csv");
  fs::remove(dir / "runs" / "run-000003.csv");
  fs::remove(dir / "runs" / "run-000005.csv");
  const TCollectResult r = Collect(dir.string());
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.missing, (std::vector<std::int64_t>{3, 5}));
  EXPECT_NE(r.error.find("2 of 8 runs"), std::string::npos) << r.error;
  EXPECT_FALSE(fs::exists(dir / "runs.csv"));
}

TEST_F(SweepFolder, PngEveryRunSavesEachRunsFieldWithItsFactsAndChangesNoTable) {
  TSweepOptions options;
  options.pngEveryRun = true;
  const fs::path dir = root_ / "out";
  const TSweepExperiment e = Read(kSmall);
  ASSERT_EQ(Sweep(e, dir, options).status, kExitOk);
  const auto withPictures = Snapshot(dir);
  const auto plain = Clean(kSmall);
  for (const auto& [name, bytes] : plain) EXPECT_EQ(withPictures.at(name), bytes) << name;
  for (std::int64_t run = 0; run < 8; ++run) {
    const trelvash::testing_support::TPngPicture png =
        trelvash::testing_support::ReadPng(withPictures.at("png/" + RunName(run) + ".png"));
    ASSERT_EQ(png.error, "") << run;
    EXPECT_EQ(png.width, 120u);
    EXPECT_EQ(png.height, 90u);
    std::map<std::string, std::string> text(png.text.begin(), png.text.end());
    EXPECT_TRUE(text["Software"].starts_with("trelvash-sweep ")) << text["Software"];
    EXPECT_EQ(text["Seed"], std::to_string(7 + run));
    EXPECT_EQ(text["Step count"], "120");  // as trelvash-batch --png writes it
    EXPECT_EQ(text["Evaporate rate"], e.Shown(run)[0]);
  }
  // A run whose picture is missing is run again; the rest is kept.
  fs::remove(dir / "png" / "run-000004.png");
  ASSERT_EQ(Sweep(e, dir, options).status, kExitOk);
  EXPECT_EQ(Snapshot(dir), withPictures);
}

// --- the command line --------------------------------------------------------------------------

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

class BadCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(BadCommands, AreRefusedWithOneLineAndStatus2) {
  const CommandCase& c = GetParam();
  std::vector<const char*> argv = {"trelvash-sweep"};
  for (const std::string& arg : c.args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  TSweepIo io{err};
  EXPECT_EQ(SweepMain(static_cast<int>(argv.size()), argv.data(), out, io), kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(err.str().starts_with("trelvash-sweep: ")) << err.str();
  EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
  EXPECT_EQ(Lines(err.str()).size(), 1u) << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommands,
    testing::Values(
        CommandCase{"NoCommand", {}, "no command"},
        CommandCase{"UnknownCommand", {"draw", "out"}, "unknown command 'draw'"},
        CommandCase{"NoFile", {"run", "--out", "x"}, "no experiment file"},
        CommandCase{"NoOut", {"run", "e.toml"}, "no --out DIR"},
        CommandCase{"OutWithoutValue", {"run", "e.toml", "--out"}, "--out: missing value"},
        CommandCase{"OutEmpty", {"run", "e.toml", "--out", ""}, "--out: '' is no folder"},
        CommandCase{"JobsZero", {"run", "e.toml", "--out", "x", "--jobs", "0"}, "--jobs: '0'"},
        CommandCase{"JobsText", {"run", "e.toml", "--out", "x", "--jobs", "many"}, "--jobs"},
        CommandCase{"JobsTooMany", {"run", "e.toml", "--out", "x", "--jobs", "1025"}, "1..1024"},
        CommandCase{
            "UnknownOption", {"run", "e.toml", "--out", "x", "--fast"}, "unknown option '--fast'"},
        CommandCase{"TwoFiles", {"run", "a.toml", "b.toml", "--out", "x"}, "a second"},
        CommandCase{"OutJoinedEmpty", {"run", "e.toml", "--out="}, "--out: '' is no folder"},
        CommandCase{"JobsJoinedZero", {"run", "e.toml", "--out=x", "--jobs=0"}, "--jobs: '0'"},
        CommandCase{"SwitchWithAValue",
                    {"run", "e.toml", "--out=x", "--png-every-run=1"},
                    "--png-every-run: takes no value"},
        CommandCase{
            "UnknownJoined", {"run", "e.toml", "--out=x", "--fast=1"}, "unknown option '--fast=1'"},
        CommandCase{"MissingFile",
                    {"run", "/nonexistent/e.toml", "--out", "/nonexistent/x"},
                    "/nonexistent/e.toml: cannot read"}),
    trelvash::testing_support::ByCase());

TEST(SweepCommand, RunArgumentsInAnyOrder) {
  const std::string_view args[] = {"--jobs", "3", "--png-every-run", "e.toml", "--out", "d"};
  const TRunCommand c = ParseRunArgs(args);
  ASSERT_TRUE(c.Ok()) << c.error;
  EXPECT_EQ(c.experiment, "e.toml");
  EXPECT_EQ(c.options.out, "d");
  EXPECT_EQ(c.options.jobs, 3);
  EXPECT_TRUE(c.options.pngEveryRun);
  // A value joined to its option with "=" is the same value.
  const std::string_view joinedArgs[] = {"--jobs=3",  "--png-every-run", "e.toml",
                                         "--out=d=e", "--shard=1/2",     "--only=3,5-6"};
  const TRunCommand joined = ParseRunArgs(joinedArgs);
  ASSERT_TRUE(joined.Ok()) << joined.error;
  EXPECT_EQ(joined.options.out, "d=e");
  EXPECT_EQ(joined.options.jobs, 3);
  ASSERT_TRUE(joined.options.shard && joined.options.only);
  EXPECT_EQ(joined.options.only->size(), 3u);
  const TRunCommand defaults = ParseRunArgs(std::vector<std::string_view>{"e.toml", "--out", "d"});
  EXPECT_EQ(defaults.options.jobs, 0);  // the number of cores
  EXPECT_GE(DefaultJobs(), 1);
}

TEST_F(SweepFolder, PlotDrawsTheTablesThatRunWrote) {
  const fs::path dir = root_ / "out";
  ASSERT_EQ(Sweep(Read(kSmall), dir).status, kExitOk);
  const std::string folder = dir.string();
  const char* argv[] = {"trelvash-sweep", "plot", folder.c_str(), "--metric", "trails",
                        "--out",          "-"};
  std::ostringstream out, err;
  TSweepIo io{err};
  ASSERT_EQ(SweepMain(7, argv, out, io), kExitOk) << err.str();
  EXPECT_NE(out.str().find("<svg"), std::string::npos);
  EXPECT_NE(out.str().find("evaporate"), std::string::npos);
  EXPECT_EQ(err.str(), "");
}

TEST(SweepCommand, HelpPrintsTheUsage) {
  const char* argv[] = {"trelvash-sweep", "--help"};
  std::ostringstream out, err;
  TSweepIo io{err};
  EXPECT_EQ(SweepMain(2, argv, out, io), kExitOk);
  EXPECT_TRUE(out.str().starts_with("Usage: trelvash-sweep run EXPERIMENT.toml --out DIR"));
  EXPECT_EQ(err.str(), "");
  // Each command's own: run shares the whole usage, whose options are mostly run's.
  const struct {
    const char* command;
    std::string_view start;
  } kCases[] = {
      {"run", "Usage: trelvash-sweep run EXPERIMENT.toml --out DIR"},
      {"collect", "Usage: trelvash-sweep collect DIR"},
      {"plot", "usage: trelvash-sweep plot DIR"},
  };
  for (const auto& c : kCases) {
    const char* command[] = {"trelvash-sweep", c.command, "--help"};
    std::ostringstream commandOut;
    EXPECT_EQ(SweepMain(3, command, commandOut, io), kExitOk) << c.command;
    EXPECT_TRUE(commandOut.str().starts_with(c.start)) << commandOut.str();
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace trelvash::sweep
