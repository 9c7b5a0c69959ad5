// An experiment in parts: shards and listed runs written into one folder, by one process after
// another or by several at once, and `collect` assembling the same tables as one whole run,
// or naming what is missing or damaged and the one command that runs only that.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/folder.h"
#include "experiment/shard.h"
#include "experiment/sweep_run.h"
#include "tests/experiment/sweep_test_support.h"
#include "tests/support/case_name.h"
#include "tools/sweep/sweep_command.h"

namespace trelvash::sweep {
namespace {

using namespace testing_support;
using Runs = std::vector<std::int64_t>;

// Twelve small runs: two agent counts, two rates, three repetitions.
constexpr const char* kTwelve = R"(steps = 120
repetitions = 3
seed = 11
record-every = 40
[fixed]
cell-size = 4
width = 120
height = 100
[vary]
agents = [30, 60]
evaporate = [0.1, 0.3]
)";
// 2 agent counts * 2 rates * 3 repetitions. It must follow kTwelve, and so must the 12 written out
// in the expected messages.
constexpr std::int64_t kRuns = 12;

// Compares an experiment made in parts with the same experiment made in one go. SetUp makes the
// whole run and keeps its bytes in `whole_`; the tests then fill `dir_` through Part, which calls
// RunSweep directly, or through Main, which also covers the command line, and compare snapshots.
// This works because a run's file depends only on the experiment and the run's number, not on the
// shard or process that made it.
class SweepParts : public ScratchFolder {
 protected:
  struct TResult {
    int status = -1;
    std::string err;
  };

  // Runs before each test, so each has its own folder and its own reference. The base class goes
  // first, since `root_` is used right after it.
  void SetUp() override {
    ScratchFolder::SetUp();
    dir_ = root_ / "out";
    // Writes the experiment as exp.toml under `root_`, the path that later tests give on the
    // command line.
    const TExperimentResult r = ReadExperimentFile(Experiment(kTwelve));
    ASSERT_TRUE(r.Ok()) << r.error;
    experiment_ = r.experiment;
    // The whole experiment as one run makes it on one machine.
    const fs::path whole = root_ / "whole";
    TSweepOptions options;
    options.out = whole.string();
    options.jobs = 2;
    std::ostringstream err;
    TSweepIo io{err};
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test compares against
    // a reference that was not completed.
    ASSERT_EQ(RunSweep(experiment_, options, io), kExitOk) << err.str();
    whole_ = Snapshot(whole);
  }

  // Makes one part in this process. Without a shard there is no division; with both arguments the
  // listed runs are what is dealt out among the shards, not the whole experiment.
  TResult Part(std::optional<TShard> shard, std::optional<Runs> only = std::nullopt) {
    TSweepOptions options;
    options.out = dir_.string();
    options.jobs = 2;
    options.shard = shard;
    options.only = std::move(only);
    std::ostringstream err;
    TSweepIo io{err};
    const int status = RunSweep(experiment_, options, io);
    return {status, err.str()};
  }

  /// The program's main with these arguments after its name, and the environment `env`.
  TResult Main(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}) {
    std::vector<const char*> argv = {"trelvash-sweep"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    TSweepIo io{err};
    // The program sees only the variables in `env`, so a Slurm job around the tests cannot change
    // which shard it picks. The lambda refers to `env`, which lives until the call is over.
    io.environment = [&](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    const int status = SweepMain(static_cast<int>(argv.size()), argv.data(), out, io);
    // Holds for each command given through this helper: messages belong on the error stream, and
    // standard output stays empty.
    EXPECT_EQ(out.str(), "");
    return {status, err.str()};
  }

  TResult CollectCommand() { return Main({"collect", dir_.string()}); }

  /// The whole run's files but its tables.
  std::map<std::string, std::string> RunFilesOfTheWhole() const {
    // A copy, because `whole_` is still needed with its tables for the comparison after collect.
    auto files = whole_;
    files.erase("runs.csv");
    files.erase("steps.csv");
    return files;
  }

  /// The runs that have a run file in the folder.
  Runs RunsThere() const {
    // Built in rising order, so the tests can compare it with a plain sorted list. It looks only
    // at whether a file exists, not at what is in it.
    Runs runs;
    for (std::int64_t run = 0; run < kRuns; ++run) {
      if (fs::exists(RunFilePath(dir_.string(), run))) runs.push_back(run);
    }
    return runs;
  }

  std::string RunFile(std::int64_t run) const { return RunFilePath(dir_.string(), run); }

  // The folder the parts share. SetUp only names it and does not create it, which lets BadParts
  // check that a refused command leaves no folder behind.
  fs::path dir_;
  TSweepExperiment experiment_;
  // File names relative to the folder, with their bytes, as the whole run left them; the reference
  // for the other snapshots.
  std::map<std::string, std::string> whole_;
};

// --- shards and collect -------------------------------------------------------------------------

class ShardCounts : public SweepParts, public testing::WithParamInterface<int> {};

// Makes the shards one after another, checks each one's message, and only then collects. The
// folder is compared twice: before collect it must equal the whole run without its tables, and
// afterwards the whole run with them.
TEST_P(ShardCounts, CollectOfAllShardsIsTheWholeRunByteForByte) {
  const std::int64_t count = GetParam();
  // The last shard first: the order in which the parts end does not matter.
  for (std::int64_t k = count - 1; k >= 0; --k) {
    const TResult r = Part(TShard{k, count});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // Shard k's share, rounded up: (12 - k) / count. With 7 shards, k = 4 gives (12 - 4 + 6) / 7 =
    // 2 and k = 5 gives (12 - 5 + 6) / 7 = 1, so five shards make two runs and two make one:
    // twelve in all.
    const std::int64_t mine = (kRuns - k + count - 1) / count;
    EXPECT_EQ(r.err, "trelvash-sweep: shard " + ShardText({k, count}) + ": " +
                         std::to_string(mine) + " of the 12 runs are done (" +
                         std::to_string(mine) + " made now, 0 there already); `trelvash-sweep " +
                         "collect " + dir_.string() + "` writes the tables once every part has " +
                         "ended\n");
    // A part never assembles the tables.
    EXPECT_FALSE(fs::exists(dir_ / "runs.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "steps.csv"));
  }
  // Equality of the maps covers names as well as bytes, so a temporary file left behind would fail
  // here too.
  EXPECT_EQ(Snapshot(dir_), RunFilesOfTheWhole());
  const TResult c = CollectCommand();
  ASSERT_EQ(c.status, kExitOk) << c.err;
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(Snapshot(dir_), whole_);
}

// One shard is still a part and writes no tables, three divide the twelve runs evenly, and seven
// do not.
INSTANTIATE_TEST_SUITE_P(Counts, ShardCounts, testing::Values(1, 3, 7),
                         trelvash::testing_support::ByCase());

TEST_F(SweepParts, AShardMakesOnlyItsRunsAndKeepsWhatIsThere) {
  ASSERT_EQ(Part(TShard{1, 4}).status, kExitOk);
  // Runs 1, 5 and 9 are those with run % 4 == 1.
  EXPECT_EQ(RunsThere(), (Runs{1, 5, 9}));
  // Given again, it finds its runs done.
  const TResult again = Part(TShard{1, 4});
  ASSERT_EQ(again.status, kExitOk) << again.err;
  EXPECT_NE(again.err.find("3 of the 12 runs are done (0 made now, 3 there already)"),
            std::string::npos)
      << again.err;
  // Listed runs are dealt out among the shards in turn.
  ASSERT_EQ(Part(TShard{0, 2}, Runs{2, 3, 7, 10}).status, kExitOk);
  // Of the list 2, 3, 7, 10, shard 0/2 takes the first and third entries, 2 and 7. By run number
  // it would have been 2 and 10. The runs of the earlier shard are still there.
  EXPECT_EQ(RunsThere(), (Runs{1, 2, 5, 7, 9}));
  ASSERT_EQ(Part(TShard{1, 2}, Runs{2, 3, 7, 10}).status, kExitOk);
  EXPECT_EQ(RunsThere(), (Runs{1, 2, 3, 5, 7, 9, 10}));
  // The files come from different shards and from lists, and must still match those of the whole
  // run.
  for (const std::int64_t run : RunsThere()) {
    EXPECT_EQ(ReadFile(RunFile(run)), whole_.at("runs/" + RunName(run) + ".csv")) << run;
  }
}

// --- what collect says when runs are missing ----------------------------------------------------

TEST_F(SweepParts, CollectNamesTheMissingRunsAsRangesAndTheOneCommandThatRunsThem) {
  for (std::int64_t k = 0; k < 4; ++k) ASSERT_EQ(Part(TShard{k, 4}).status, kExitOk);
  // One run from each of the four shards: 4 from shard 0, 9 from 1, 2 from 2 and 3 from 3.
  // Repeating a single shard could therefore not complete the folder, while the `--only` list can.
  for (const std::int64_t run : {2, 3, 4, 9}) fs::remove(RunFile(run));
  const TResult c = CollectCommand();
  EXPECT_EQ(c.status, kExitFailure);
  const std::string d = dir_.string();
  // The list here has no blank, so that it stays one argument in a shell, while the message below
  // writes "2-4, 9" for reading.
  const std::string command =
      "trelvash-sweep run " + d + "/experiment.toml --out " + d + " --only 2-4,9";
  EXPECT_EQ(c.err, "trelvash-sweep: collect: 4 of 12 runs are missing from '" + d +
                       "/runs': 2-4, 9\n"
                       "trelvash-sweep: collect: no table written; run only the missing runs, "
                       "then collect again:\n  " +
                       command + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "runs.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "steps.csv"));

  // The command as printed, word for word, completes the folder.
  std::vector<std::string> words;
  // Splits at blanks as a shell would for plain words, so this needs a scratch folder whose path
  // contains none.
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  ASSERT_EQ(words.front(), "trelvash-sweep");
  // The program's name is dropped because Main puts it in front itself.
  const TResult rerun = Main(std::vector<std::string>(words.begin() + 1, words.end()));
  ASSERT_EQ(rerun.status, kExitOk) << rerun.err;
  EXPECT_EQ(RunsThere().size(), 12u);
  ASSERT_EQ(CollectCommand().status, kExitOk);
  EXPECT_EQ(Snapshot(dir_), whole_);
}

// One way to spoil a finished run file, and what collect must say about it. `damage` is a plain
// function pointer, so the lambdas in the cases cannot capture anything.
struct Damage {
  const char* name;
  /// Makes the run file at `path` (a copy of `whole`) damaged.
  std::string (*damage)(const std::string& whole);
  const char* says;
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

/// `whole` with its line `number` (1-based) changed by `change`.
std::string WithLine(const std::string& whole, int number, std::string (*change)(std::string)) {
  std::istringstream in(whole);
  std::string text;
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    // Counts each line before comparing, so the first is number 1. getline removes the line break
    // and it is put back here, which leaves the other lines of a file that ends in a line break as
    // they were.
    text += (++count == number ? change(line) : line) + "\n";
  }
  return text;
}

class DamagedRunFiles : public SweepParts, public testing::WithParamInterface<Damage> {};

// A damaged run counts as missing: collect names the file and the reason, writes no table, and
// offers the command for just that run. The second half checks that `run` does not take the
// spoiled file for a finished one but replaces it.
TEST_P(DamagedRunFiles, AreRefusedByNameAndRunAgainByTheCommand) {
  // Shard 0/1 makes all twelve runs and, being a part, writes no tables, so a runs.csv found later
  // could only come from collect.
  ASSERT_EQ(Part(TShard{0, 1}).status, kExitOk);
  const std::string path = RunFile(5);
  WriteFile(path, GetParam().damage(ReadFile(path)));
  const TResult c = CollectCommand();
  EXPECT_EQ(c.status, kExitFailure);
  EXPECT_NE(c.err.find("1 of 12 runs are missing from '" + dir_.string() + "/runs': 5\n"),
            std::string::npos)
      << c.err;
  EXPECT_NE(c.err.find("trelvash-sweep: collect: '" + path + "' " + GetParam().says + "\n"),
            std::string::npos)
      << c.err;
  EXPECT_NE(c.err.find(" --only 5\n"), std::string::npos) << c.err;
  EXPECT_FALSE(fs::exists(dir_ / "runs.csv"));

  ASSERT_EQ(
      Main({"run", (dir_ / "experiment.toml").string(), "--out", dir_.string(), "--only", "5"})
          .status,
      kExitOk);
  ASSERT_EQ(CollectCommand().status, kExitOk);
  EXPECT_EQ(Snapshot(dir_), whole_);
}

// Ordered roughly from coarse to fine. The first cases spoil the file as a whole: its ending, its
// header or what follows the end. The later ones keep that frame intact and change one row, so
// they pass only if collect checks the rows themselves: the number of fields, their values, and
// whether the rows agree with each other and with the experiment.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRunFiles,
    testing::Values(
        Damage{"CutInALine", [](const std::string& w) { return w.substr(0, w.size() / 2); },
               "ends without a line break"},
        Damage{"WithoutItsEnd", [](const std::string& w) { return w.substr(0, w.rfind("# end")); },
               "is incomplete"},
        Damage{"Empty", [](const std::string&) { return std::string(); }, "is incomplete"},
        Damage{"OfAnotherExperiment",
               [](const std::string& w) {
                 // "experiment " has 11 characters, so this overwrites the first four of the text
                 // that names the experiment in the file's header.
                 std::string other = w;
                 other.replace(other.find("experiment ") + 11, 4, "ffff");
                 return other;
               },
               "is not of this run of this experiment"},
        Damage{"WithALineAfterItsEnd", [](const std::string& w) { return w + "5,1,2\n"; },
               "has lines after its end"},
        // Run 5 records the steps 0, 40, 80 and 119 (lines 2 to 5); line 6 is its row of
        // runs.csv.
        Damage{"GarbageInAStepRow",
               [](const std::string& w) {
                 return WithLine(w, 3,
                                 [](std::string) { return std::string("5,40,xx,yy,zz,NaN"); });
               },
               "is damaged in line 3"},
        Damage{"AStepRowCutShort",
               [](const std::string& w) {
                 return WithLine(w, 3, [](std::string) { return std::string("5,40"); });
               },
               "is damaged in line 3"},
        Damage{"AStepRowWithAFieldMore",
               [](const std::string& w) {
                 // The fields already there stay valid; only the extra one at the end is wrong.
                 return WithLine(w, 4, [](std::string line) { return line + ",0"; });
               },
               "is damaged in line 4"},
        Damage{"AStepOfAnotherNumber",
               [](const std::string& w) {
                 // The line starts with "5,80", so the two characters from position 2 are the
                 // step. 81 is a good number, but not the step recorded at this place.
                 return WithLine(w, 4, [](std::string line) { return line.replace(2, 2, "81"); });
               },
               "is damaged in line 4"},
        Damage{"AShareBeyondOne",
               [](const std::string& w) {
                 // Replaces the last field, the share, by a number that reads well but exceeds 1.
                 return WithLine(w, 5, [](std::string line) {
                   return line.substr(0, line.rfind(',')) + ",1.5";
                 });
               },
               "is damaged in line 5"},
        Damage{"MoreTrailsThanMarkedCells",
               [](const std::string& w) {
                 // Each field is a valid number on its own. The row is wrong only because it
                 // counts one trail where no cell is marked, so the fields must be checked against
                 // each other.
                 return WithLine(w, 2, [](std::string) { return std::string("5,0,0,1,0,0"); });
               },
               "is damaged in line 2"},
        Damage{"ARunsRowWithAnotherCommand",
               [](const std::string& w) {
                 // The replaced name has 14 characters, and so has its substitute: the row keeps
                 // its length and its fields, and only the command differs from the one that
                 // belongs to run 5.
                 return WithLine(w, 6, [](std::string line) {
                   return line.replace(line.find("trelvash-batch"), 14, "trelvash-botch");
                 });
               },
               "is damaged in line 6"},
        Damage{"ARunsRowWithOtherMetricsThanTheLastStep",
               [](const std::string& w) {
                 return WithLine(w, 6, [](std::string line) {
                   const std::size_t comma = line.find(",trelvash-batch");
                   return line.substr(0, line.rfind(',', comma - 1)) + ",NaN" + line.substr(comma);
                 });
               },
               "is damaged in line 6"},
        Damage{"ARunsRowCutShort",
               [](const std::string& w) {
                 return WithLine(w, 6, [](std::string) { return std::string("5,1"); });
               },
               "is damaged in line 6"}),
    [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST_F(SweepParts, TemporaryFilesOfWritersUnderWayAreIgnoredAndLeftToThem) {
  // Makes the even runs. Of the two leftovers below, run 3 has yet to be made by the other shard,
  // while run 4 is already finished beside its temporary file.
  ASSERT_EQ(Part(TShard{0, 2}).status, kExitOk);
  // As another shard's writers leave them while they work, or after a kill.
  WriteFile(dir_ / "runs" / ".run-000003.csv.a1B2c3", "3,0,0,");
  WriteFile(dir_ / "runs" / ".run-000004.csv.Zz9yY8", "# trelvash-sweep run 4 of experiment");
  WriteFile(dir_ / ".runs.csv.Qw3rTy", "run,");
  // Run 3 must be made although a temporary file for it lies in the folder: only a file under the
  // final name counts as a run.
  ASSERT_EQ(Part(TShard{1, 2}).status, kExitOk);
  ASSERT_EQ(CollectCommand().status, kExitOk);
  auto files = Snapshot(dir_);
  for (const char* temporary :
       {"runs/.run-000003.csv.a1B2c3", "runs/.run-000004.csv.Zz9yY8", ".runs.csv.Qw3rTy"}) {
    // erase returns 1 only if the file was still there. It also takes the name out of the map, so
    // what remains can be compared with the whole run.
    EXPECT_EQ(files.erase(temporary), 1u) << temporary << " was removed";
  }
  EXPECT_EQ(files, whole_);
}

// --- several processes at once ------------------------------------------------------------------

class SweepProcesses : public SweepParts {
 protected:
  // A program that has been started but not yet waited for. Its error stream goes to a file, so it
  // can be read once the process has ended.
  struct TProcess {
    pid_t pid;
    fs::path err;
  };

  // Returns without waiting, which is what lets two programs overlap. `name` must differ between
  // programs that run at the same time, or they would share one error file.
  TProcess Start(const std::string& experiment, const fs::path& out, const std::string& shard,
                 const std::string& name) {
    const fs::path err = root_ / (name + ".err");
    return {
        StartProgram(TRELVASH_SWEEP_EXE,
                     {"run", experiment, "--out", out.string(), "--shard", shard, "--jobs", "2"},
                     ProgramSetup(err)),
        err};
  }
};

TEST_F(SweepProcesses, TwoMakingTheSameRunsAtOnceLeaveOneIdenticalFileEach) {
  const std::string experiment = (root_ / "exp.toml").string();
  // Which process gets ahead varies, so the race is repeated, each time in a new folder: in an old
  // one the runs would be there already.
  for (int round = 0; round < 3; ++round) {
    // Both also race to create the folder and place the experiment's copy.
    const fs::path out = root_ / ("same-" + std::to_string(round));
    const TProcess a = Start(experiment, out, "0/1", "a");
    const TProcess b = Start(experiment, out, "0/1", "b");
    // Waits only after both have been started. Both must succeed: finding a run made by the other
    // process is no error.
    EXPECT_EQ(FinishProgram(a.pid).status, kExitOk) << ReadFile(a.err);
    EXPECT_EQ(FinishProgram(b.pid).status, kExitOk) << ReadFile(b.err);
    // One file per run, each the whole run's; no temporary file is left.
    EXPECT_EQ(Snapshot(out), RunFilesOfTheWhole()) << "round " << round;
  }
}

TEST_F(SweepProcesses, TwoExperimentsRacingForOneFolderAgreeOnOneAndTheOtherIsRefused) {
  const std::string mine = (root_ / "exp.toml").string();
  // Differs only by a comment, so both files describe the same twelve runs. They still count as
  // different experiments, because the bytes of the file decide.
  const std::string other = Experiment(std::string(kTwelve) + "# another experiment\n", "b.toml");
  for (int round = 0; round < 4; ++round) {
    const fs::path out = root_ / ("race-" + std::to_string(round));
    const TProcess a = Start(mine, out, "0/2", "a");
    const TProcess b = Start(other, out, "1/2", "b");
    const int statusA = FinishProgram(a.pid).status;
    const int statusB = FinishProgram(b.pid).status;
    // Either process may win, but exactly one must: two successes would mix two experiments in a
    // folder, and two refusals would leave it unused.
    ASSERT_TRUE((statusA == kExitOk && statusB == kExitUsage) ||
                (statusA == kExitUsage && statusB == kExitOk))
        << statusA << " " << ReadFile(a.err) << statusB << " " << ReadFile(b.err);
    const bool aWon = statusA == kExitOk;
    const std::string lost = ReadFile(aWon ? b.err : a.err);
    EXPECT_NE(lost.find("holds another experiment"), std::string::npos) << lost;
    // The folder's copy must be the winner's file, byte for byte, and not that of the process that
    // was refused.
    EXPECT_EQ(ReadFile(out / "experiment.toml"), aWon ? kTwelve : ReadFile(other));
    // Only the winner's runs: shard 0/2 or 1/2 of the twelve, nothing of the other (but the
    // folder's lock file).
    const auto files = Snapshot(out);
    // The experiment's copy, six of the twelve runs (either shard of two has six) and the lock
    // file make eight.
    EXPECT_EQ(files.size(), 1u + 6u + 1u) << "round " << round;
    EXPECT_EQ(files.count(".trelvash-sweep.lock"), 1u);
  }
}

TEST(PlaceExperimentFile, PutsTheCopyInPlaceOnceAndAgreesOnlyWithTheSameBytes) {
  // A plain test without the fixture, so it makes and removes its own folder. The process id in
  // the name keeps test programs that run at the same time apart.
  const fs::path dir =
      fs::temp_directory_path() / ("trelvash-place-test-" + std::to_string(::getpid()));
  // Clears what an ended process with the same id may have left; an old copy there would make the
  // first placement fail.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "experiment.toml").string();
  EXPECT_TRUE(PlaceExperimentFile(path, "steps = 5\n").Ok());
  EXPECT_EQ(ReadFile(path), "steps = 5\n");
  // Placing the same bytes again succeeds, as when a second shard starts or a command is repeated.
  EXPECT_TRUE(PlaceExperimentFile(path, "steps = 5\n").Ok());
  const TPlaceResult other = PlaceExperimentFile(path, "steps = 6\n");
  EXPECT_FALSE(other.Ok());
  // `differs` lets a caller tell another experiment in the folder from a failure to read or write.
  EXPECT_TRUE(other.differs);
  EXPECT_EQ(other.error, "'" + path + "' holds another experiment");
  // The first copy stays; no temporary file is left behind.
  EXPECT_EQ(Names(Snapshot(dir)), std::vector<std::string>{"experiment.toml"});
  EXPECT_EQ(ReadFile(path), "steps = 5\n");
  fs::remove_all(dir);
}

// --- the command line ---------------------------------------------------------------------------

TEST_F(SweepParts, InASlurmArrayTaskRunTakesItsShardFromTheArrayAndAnExplicitShardWins) {
  const std::string experiment = (root_ / "exp.toml").string();
  // Task 3 of --array=1-4.
  const std::map<std::string, std::string> task = {{"SLURM_ARRAY_TASK_ID", "3"},
                                                   {"SLURM_ARRAY_TASK_MIN", "1"},
                                                   {"SLURM_ARRAY_TASK_MAX", "4"},
                                                   {"SLURM_ARRAY_TASK_STEP", "1"},
                                                   {"SLURM_ARRAY_TASK_COUNT", "4"}};
  const TResult r = Main({"run", experiment, "--out", dir_.string()}, task);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  // Task 3 with ids from 1 is (3 - 1) / 1 = 2, so shard 2/4 with runs 2, 6 and 10.
  EXPECT_TRUE(r.err.starts_with("trelvash-sweep: shard 2/4: 3 of the 12 runs")) << r.err;
  EXPECT_EQ(RunsThere(), (Runs{2, 6, 10}));
  // The same variables as before, but with `--shard 1/4`. Runs 1, 5 and 9 are added; had the array
  // decided again, the folder would have stayed as it was.
  ASSERT_EQ(Main({"run", experiment, "--out", dir_.string(), "--shard", "1/4"}, task).status,
            kExitOk);
  EXPECT_EQ(RunsThere(), (Runs{1, 2, 5, 6, 9, 10}));
}

// A command line that must be refused, the environment it runs in, and a part of the message
// expected.
struct BadPart {
  const char* name;
  std::vector<std::string> args;  ///< after the program's name; "OUT" is the output folder
  std::map<std::string, std::string> env;
  const char* says;
};

void PrintTo(const BadPart& c, std::ostream* os) {
  *os << c.name;
}

class BadParts : public SweepParts, public testing::WithParamInterface<BadPart> {};

TEST_P(BadParts, AreRefusedWithOneLineAndStatus2AndWriteNothing) {
  // A copy, since the test's parameter is constant and the placeholders are replaced in place.
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    // The cases are built before any fixture exists, so they cannot know the scratch folder. "EXP"
    // and "OUT" stand for its paths until here.
    if (arg == "EXP") arg = (root_ / "exp.toml").string();
    if (arg == "OUT") arg = dir_.string();
  }
  const TResult r = Main(args, GetParam().env);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_TRUE(r.err.starts_with("trelvash-sweep: ")) << r.err;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  // Each refusal must come before the output folder is created. SetUp does not create it either,
  // so its existence would be the command's doing.
  EXPECT_FALSE(fs::exists(dir_));
}

// The numbers follow from the twelve runs: 12 is the first run that does not exist, and 0..11 are
// those that do. In the array case three tasks cannot fill the ids 1 to 9, so the run is refused
// rather than given a guessed shard. In the last case the folder does not exist, so collect fails
// on reading its experiment.toml.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadParts,
    testing::Values(
        BadPart{"ShardOutOfRange",
                {"run", "EXP", "--out", "OUT", "--shard", "4/4"},
                {},
                "run: --shard: '4/4': shard 4 of 4 does not exist"},
        BadPart{"ShardNoValue",
                {"run", "EXP", "--out", "OUT", "--shard"},
                {},
                "--shard: missing value"},
        BadPart{"OnlyBackwards",
                {"run", "EXP", "--out", "OUT", "--only", "5-2"},
                {},
                "run: --only: the range '5-2' runs backwards"},
        BadPart{"OnlyBeyondTheExperiment",
                {"run", "EXP", "--out", "OUT", "--only", "3,12"},
                {},
                "--only: run 12 is not in the experiment, whose runs are 0..11"},
        BadPart{"ArrayNoEvenRange",
                {"run", "EXP", "--out", "OUT"},
                {{"SLURM_ARRAY_TASK_ID", "4"},
                 {"SLURM_ARRAY_TASK_COUNT", "3"},
                 {"SLURM_ARRAY_TASK_MIN", "1"},
                 {"SLURM_ARRAY_TASK_MAX", "9"}},
                "run: the array's task ids are no even range"},
        BadPart{"CollectNoFolder", {"collect"}, {}, "collect: no folder"},
        BadPart{"CollectTwoFolders", {"collect", "OUT", "other"}, {}, "a second folder 'other'"},
        BadPart{"CollectUnknownOption",
                {"collect", "OUT", "--fast"},
                {},
                "collect: unknown option '--fast'"},
        BadPart{"CollectNoExperiment", {"collect", "OUT"}, {}, "/experiment.toml: cannot read"}),
    [](const testing::TestParamInfo<BadPart>& info) { return info.param.name; });

}  // namespace
}  // namespace trelvash::sweep
