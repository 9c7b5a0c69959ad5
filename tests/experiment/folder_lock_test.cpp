// Who may work in an experiment folder at once: one whole run alone, or parts and collect side
// by side (the folder's lock), so that no process removes a temporary file another one still
// writes; and the real program stopped by a signal at any moment, in its check up front, its
// runs or collect, leaving nothing but finished runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/folder.h"
#include "experiment/sweep_run.h"
#include "tests/experiment/sweep_test_support.h"
#include "tools/sweep/sweep_command.h"

namespace trelvash::sweep {
namespace {

using namespace testing_support;
using TMode = TFolderLock::TMode;
using TOutcome = TFolderLock::TOutcome;

// --- the lock ------------------------------------------------------------------------------------

class FolderLock : public ScratchFolder {};

TEST_F(FolderLock, SharedLocksGoTogetherAndAnExclusiveOneGoesAlone) {
  const std::string dir = root_.string();
  TFolderLock first;
  TFolderLock second;
  TFolderLock whole;
  ASSERT_EQ(first.Take(dir, TMode::Shared), TOutcome::Held) << first.Reason();
  EXPECT_EQ(second.Take(dir, TMode::Shared), TOutcome::Held) << second.Reason();
  EXPECT_EQ(whole.Take(dir, TMode::Exclusive), TOutcome::Busy);
  first.Release();
  EXPECT_EQ(whole.Take(dir, TMode::Exclusive), TOutcome::Busy);
  second.Release();
  ASSERT_EQ(whole.Take(dir, TMode::Exclusive), TOutcome::Held) << whole.Reason();
  EXPECT_EQ(first.Take(dir, TMode::Shared), TOutcome::Busy);
  EXPECT_EQ(second.Take(dir, TMode::Exclusive), TOutcome::Busy);
  whole.Release();
  EXPECT_EQ(first.Take(dir, TMode::Shared), TOutcome::Held);
  // The lock file stays: it is made once, and an empty file.
  EXPECT_EQ(ReadFile(root_ / std::string(kLockFile)), "");
}

TEST_F(FolderLock, AnotherProcessesLockIsSeenAndItsEndReleasesIt) {
  // A child holds the exclusive lock until it is killed; a kill releases it as well as an end.
  const std::string dir = root_.string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFolderLock lock;
    if (lock.Take(dir, TMode::Exclusive) != TOutcome::Held) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  TFolderLock mine;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  TOutcome outcome = TOutcome::Held;
  // Until the child holds it.
  while ((outcome = mine.Take(dir, TMode::Shared)) == TOutcome::Held &&
         std::chrono::steady_clock::now() < deadline) {
    mine.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(outcome, TOutcome::Busy);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(mine.Take(dir, TMode::Exclusive), TOutcome::Held) << mine.Reason();
}

struct TBadLockFile {
  const char* name;
  void (*make)(const fs::path& lockFile);
};

class BadLockFiles : public ScratchFolder, public testing::WithParamInterface<TBadLockFile> {};

TEST_P(BadLockFiles, AreNoLockAndAreLeftAsTheyAre) {
  const fs::path lockFile = root_ / std::string(kLockFile);
  GetParam().make(lockFile);
  TFolderLock lock;
  EXPECT_EQ(lock.Take(root_.string(), TMode::Exclusive), TOutcome::Failed);
  EXPECT_NE(lock.Reason().find(kLockFile), std::string::npos) << lock.Reason();
  EXPECT_TRUE(fs::exists(fs::symlink_status(lockFile)));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadLockFiles,
    testing::Values(TBadLockFile{"ASymbolicLink",
                                 [](const fs::path& lockFile) {
                                   fs::create_symlink(lockFile.parent_path() / "elsewhere",
                                                      lockFile);
                                 }},
                    TBadLockFile{"AFolder",
                                 [](const fs::path& lockFile) { fs::create_directory(lockFile); }}),
    [](const testing::TestParamInfo<TBadLockFile>& info) { return info.param.name; });

// --- the sweep and its lock ----------------------------------------------------------------------

// Four small runs.
constexpr const char* kFour = R"(steps = 60
repetitions = 2
record-every = 20
[fixed]
cell-size = 4
width = 80
height = 80
[vary]
agents = [20, 40]
)";

class SweepLock : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    dir_ = root_ / "out";
    const TExperimentResult r = ReadExperimentFile(Experiment(kFour));
    ASSERT_TRUE(r.Ok()) << r.error;
    experiment_ = r.experiment;
  }

  struct TResult {
    int status = -1;
    std::string err;
  };

  TResult Sweep(std::optional<TShard> shard = std::nullopt) {
    TSweepOptions options;
    options.out = dir_.string();
    options.jobs = 2;
    options.shard = shard;
    std::ostringstream err;
    TSweepIo io{err};
    const int status = RunSweep(experiment_, options, io);
    return {status, err.str()};
  }

  TResult CollectCommand() {
    const std::string dir = dir_.string();
    const char* argv[] = {"trelvash-sweep", "collect", dir.c_str()};
    std::ostringstream out, err;
    TSweepIo io{err};
    const int status = SweepMain(3, argv, out, io);
    return {status, err.str()};
  }

  /// The folder as another process prepared it, with a temporary file as a writer under way
  /// has it.
  void WriteTemporary() {
    fs::create_directories(dir_ / "runs");
    WriteFile(dir_ / "experiment.toml", kFour);
    WriteFile(dir_ / "runs" / ".run-000001.csv.a1B2c3", "1,0,0,");
  }

  fs::path dir_;
  TSweepExperiment experiment_;
};

TEST_F(SweepLock, AWholeRunIsRefusedWhileAnotherProcessWorksInTheFolder) {
  for (const TMode mode : {TMode::Exclusive, TMode::Shared}) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    TFolderLock other;
    ASSERT_EQ(other.Take(dir_.string(), mode), TOutcome::Held);
    WriteTemporary();
    const auto before = Snapshot(dir_);
    const TResult r = Sweep();
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "trelvash-sweep: '" + dir_.string() +
                         "' is in use by another trelvash-sweep (a run, a part or collect); a "
                         "folder takes one whole run at a time: wait until it has ended, or "
                         "give another --out folder\n");
    // The other process's temporary file is left to it, and nothing is written.
    EXPECT_EQ(Snapshot(dir_), before);
  }
}

TEST_F(SweepLock, APartRunsBesideOtherPartsButNotBesideAWholeRun) {
  fs::create_directories(dir_);
  TFolderLock other;
  ASSERT_EQ(other.Take(dir_.string(), TMode::Shared), TOutcome::Held);
  WriteTemporary();
  const TResult part = Sweep(TShard{0, 2});
  EXPECT_EQ(part.status, kExitOk) << part.err;
  EXPECT_TRUE(fs::exists(dir_ / "runs" / ".run-000001.csv.a1B2c3"));
  other.Release();

  ASSERT_EQ(other.Take(dir_.string(), TMode::Exclusive), TOutcome::Held);
  const auto before = Snapshot(dir_);
  const TResult refused = Sweep(TShard{1, 2});
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_NE(refused.err.find("is in use by a whole run of this experiment"), std::string::npos)
      << refused.err;
  EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(SweepLock, CollectWaitsForNoPartButIsRefusedBesideAWholeRun) {
  ASSERT_EQ(Sweep().status, kExitOk);
  const auto whole = Snapshot(dir_);
  fs::remove(dir_ / "runs.csv");
  fs::remove(dir_ / "steps.csv");
  {
    TFolderLock part;
    ASSERT_EQ(part.Take(dir_.string(), TMode::Shared), TOutcome::Held);
    const TResult r = CollectCommand();
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(Snapshot(dir_), whole);
  }
  fs::remove(dir_ / "runs.csv");
  TFolderLock run;
  ASSERT_EQ(run.Take(dir_.string(), TMode::Exclusive), TOutcome::Held);
  const TResult r = CollectCommand();
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.err, "trelvash-sweep: collect: '" + dir_.string() +
                       "' is in use by a whole run of the experiment, which writes the tables "
                       "itself: wait until it has ended\n");
  EXPECT_FALSE(fs::exists(dir_ / "runs.csv"));
}

TEST_F(SweepLock, CollectGoesOnWhereNoLockFileCanBeMade) {
  ASSERT_EQ(Sweep().status, kExitOk);
  const auto whole = Snapshot(dir_);
  fs::remove(dir_ / "runs.csv");
  fs::remove(dir_ / std::string(kLockFile));
  fs::create_directory(dir_ / std::string(kLockFile));
  const TResult r = CollectCommand();
  EXPECT_EQ(r.status, kExitOk) << r.err;
  auto files = Snapshot(dir_);
  files[std::string(kLockFile)] = "";
  EXPECT_EQ(files, whole);
}

TEST_F(SweepLock, AWholeRunRemovesTheTemporaryFilesOfEndedProcessesOnly) {
  WriteTemporary();
  WriteFile(dir_ / ".steps.csv.Qw3rTy", "run,");
  ASSERT_EQ(Sweep().status, kExitOk);
  for (const auto& [name, bytes] : Snapshot(dir_)) {
    EXPECT_FALSE(IsTemporaryName(fs::path(name).filename().string())) << name;
  }
}

TEST_F(SweepLock, AFolderHoldingOnlyTheLockFileIsANewFolder) {
  fs::create_directories(dir_);
  {
    TFolderLock lock;
    ASSERT_EQ(lock.Take(dir_.string(), TMode::Shared), TOutcome::Held);
  }
  const TResult r = Sweep();
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "runs.csv"));
}

// --- real processes at once ----------------------------------------------------------------------

// Twelve runs of the default world, a few seconds in all with one job: long enough for other
// processes to start while it runs.
constexpr const char* kLong = R"(steps = 10000
repetitions = 6
record-every = 1000
[vary]
rule = ["hill", "roulette"]
)";

using TRun = TProgramRun;

class SweepProcessesAtOnce : public ScratchFolder {
 protected:
  pid_t Start(const std::vector<std::string>& args, const std::string& name) {
    return StartProgram(TRELVASH_SWEEP_EXE, args, ProgramSetup(root_ / (name + ".err")));
  }
  TRun Finish(pid_t pid, const std::string& name) {
    return FinishProgram(pid, ProgramSetup(root_ / (name + ".err")));
  }
  TRun Run(const std::vector<std::string>& args, const std::string& name) {
    return Finish(Start(args, name), name);
  }

  std::map<std::string, std::string> Clean(const std::string& experiment) {
    const fs::path dir = root_ / "clean";
    const TRun r = Run({"run", experiment, "--out", dir.string(), "--jobs", "2"}, "clean");
    EXPECT_EQ(r.status, 0) << r.err;
    return Snapshot(dir);
  }

  /// Freezes process `pid` (SIGSTOP) and waits until it is frozen. False if it ended first:
  /// it is then left to be reaped.
  static bool Freeze(pid_t pid) {
    ::kill(pid, SIGSTOP);
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED) {
      return false;
    }
    // The stop is taken, so that the next one is seen anew.
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED);
    return true;
  }

  /// Waits until a process writes a run under a temporary name in `dir`/runs.
  static bool WaitForAWriter(const fs::path& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      for (fs::directory_iterator it(dir / "runs", error), end; !error && it != end;
           it.increment(error)) {
        if (IsTemporaryName(it->path().filename().string())) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

/// The folder's files that are temporary.
std::vector<std::string> TemporaryFiles(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    if (IsTemporaryName(fs::path(name).filename().string())) names.push_back(name);
  }
  return names;
}

TEST_F(SweepProcessesAtOnce, WhileAWholeRunWorksASecondRunAPartAndCollectAreRefused) {
  const std::string experiment = Experiment(kLong);
  const auto clean = Clean(experiment);
  const fs::path dir = root_ / "out";
  const std::string out = dir.string();
  const pid_t first = Start({"run", experiment, "--out", out, "--jobs", "1"}, "first");
  ASSERT_TRUE(WaitForAWriter(dir));
  // Frozen while the others try, so that it is still at work whatever the machine's speed.
  const bool frozen = Freeze(first);
  const TRun second = Run({"run", experiment, "--out", out, "--jobs", "2"}, "second");
  const TRun part = Run({"run", experiment, "--out", out, "--shard", "1/2"}, "part");
  const TRun collect = Run({"collect", out}, "collect");
  ::kill(first, SIGCONT);
  const TRun done = Finish(first, "first");
  ASSERT_TRUE(frozen) << "the first run ended before the others started";
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(second.status, 2) << second.err;
  EXPECT_NE(second.err.find("' is in use by another trelvash-sweep"), std::string::npos)
      << second.err;
  EXPECT_EQ(Lines(second.err).size(), 1u) << second.err;
  EXPECT_EQ(part.status, 2) << part.err;
  EXPECT_NE(part.err.find("' is in use by a whole run"), std::string::npos) << part.err;
  EXPECT_EQ(collect.status, 2) << collect.err;
  EXPECT_NE(collect.err.find("' is in use by a whole run"), std::string::npos) << collect.err;
  // The first run lost nothing, and left nothing but its results.
  EXPECT_EQ(Snapshot(dir), clean);
}

TEST_F(SweepProcessesAtOnce, TwoShardsWorkSideBySideAndAWholeRunWaitsForBoth) {
  const std::string experiment = Experiment(kLong);
  const auto clean = Clean(experiment);
  const fs::path dir = root_ / "out";
  const std::string out = dir.string();
  const pid_t first =
      Start({"run", experiment, "--out", out, "--shard", "0/2", "--jobs", "1"}, "first");
  ASSERT_TRUE(WaitForAWriter(dir));
  const pid_t second =
      Start({"run", experiment, "--out", out, "--shard", "1/2", "--jobs", "1"}, "second");
  // The first part frozen while the whole run tries, so that it still holds the folder.
  const bool frozen = Freeze(first);
  const TRun whole = Run({"run", experiment, "--out", out}, "whole");
  ::kill(first, SIGCONT);
  const TRun firstDone = Finish(first, "first");
  ASSERT_TRUE(frozen) << "the first part ended before the whole run started";
  const TRun secondDone = Finish(second, "second");
  EXPECT_EQ(firstDone.status, 0) << firstDone.err;
  EXPECT_EQ(secondDone.status, 0) << secondDone.err;
  EXPECT_EQ(whole.status, 2) << whole.err;
  EXPECT_NE(whole.err.find("' is in use by another trelvash-sweep"), std::string::npos)
      << whole.err;
  const TRun collected = Run({"collect", out}, "collect");
  ASSERT_EQ(collected.status, 0) << collected.err;
  EXPECT_EQ(Snapshot(dir), clean);
}

// --- signals at random moments -------------------------------------------------------------------

struct TSignalCase {
  const char* name;
  int signal;
};

class SignalsAtRandomMoments : public SweepProcessesAtOnce,
                               public testing::WithParamInterface<TSignalCase> {
 protected:
  /// Starts the command, sends the signal after `delay`, and waits for it.
  TRun Interrupted(const std::vector<std::string>& args, std::chrono::microseconds delay) {
    const pid_t pid = Start(args, "interrupted");
    std::this_thread::sleep_for(delay);
    ::kill(pid, GetParam().signal);
    return Finish(pid, "interrupted");
  }

  /// Starts the command and freezes it again and again until, frozen, it is at a point where
  /// `atPoint` shows that work is left that looks at the signal; there it gets the signal and
  /// goes on. Where it ends before it is caught, `caught` stays false.
  TRun Caught(const std::vector<std::string>& args, const std::function<bool(pid_t)>& atPoint,
              bool& caught) {
    caught = false;
    const pid_t pid = Start(args, "caught");
    while (Freeze(pid)) {
      if (atPoint(pid)) {
        caught = true;
        ::kill(pid, GetParam().signal);
        ::kill(pid, SIGCONT);
        break;
      }
      ::kill(pid, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Finish(pid, "caught");
  }

  /// Seconds the command takes.
  double Seconds(const std::vector<std::string>& args, const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    const TRun r = Run(args, name);
    EXPECT_EQ(r.status, 0) << r.err;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  /// Delays spread over `seconds`, the same ones every time.
  std::vector<std::chrono::microseconds> Moments(double seconds, int count) {
    std::mt19937 random(static_cast<std::uint32_t>(GetParam().signal));
    std::uniform_real_distribution<double> within(0, seconds);
    std::vector<std::chrono::microseconds> moments;
    for (int i = 0; i < count; ++i) {
      moments.emplace_back(static_cast<std::int64_t>(within(random) * 1e6));
    }
    return moments;
  }

  /// Whether a process that got the signal ended as it should: 130 once its handlers are
  /// there, or killed by the signal itself before its main began (nothing written then);
  /// or it had ended before the signal came.
  void ExpectStopped(const TRun& r, const fs::path& dir, bool& stopped) {
    const bool beforeMain = r.status == 128 + GetParam().signal && r.err.empty();
    EXPECT_TRUE(r.status == 0 || r.status == kExitInterrupted || beforeMain)
        << r.status << " " << r.err;
    stopped = stopped || r.status != 0;
    if (r.status != 0) {
      EXPECT_LE(Lines(r.err).size(), 1u) << r.err;
      // Interrupted, it leaves no table and no temporary file.
      const auto files = Snapshot(dir);
      EXPECT_EQ(files.count("runs.csv"), 0u);
      EXPECT_EQ(files.count("steps.csv"), 0u);
      EXPECT_EQ(TemporaryFiles(files), std::vector<std::string>{}) << r.err;
    }
  }
};

TEST_P(SignalsAtRandomMoments, DuringTheRunsEndThemAndTheSameCommandFinishesTheTables) {
  const std::string experiment = Experiment(kLong);
  const fs::path cleanDir = root_ / "clean";
  const std::vector<std::string> cleanCommand = {"run",    experiment, "--out", cleanDir.string(),
                                                 "--jobs", "2"};
  const double seconds = Seconds(cleanCommand, "clean");
  const auto clean = Snapshot(cleanDir);
  int round = 0;
  bool stopped = false;
  for (const auto delay : Moments(seconds, 4)) {
    const fs::path dir = root_ / ("out-" + std::to_string(round++));
    const std::vector<std::string> command = {"run",        experiment, "--out",
                                              dir.string(), "--jobs",   "2"};
    const TRun r = Interrupted(command, delay);
    SCOPED_TRACE("signal after " + std::to_string(delay.count()) + " us");
    ExpectStopped(r, dir, stopped);
    const TRun again = Run(command, "again");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Snapshot(dir), clean);
  }
  // Whatever the moments found, once more where the runs are surely under way: the folder
  // made and no table begun, so that every run and the tables still look at the signal.
  const fs::path dir = root_ / "out-caught";
  const std::vector<std::string> command = {"run",        experiment, "--out",
                                            dir.string(), "--jobs",   "2"};
  bool caught = false;
  const TRun r = Caught(
      command,
      [&](pid_t) {
        if (!fs::is_directory(dir / "runs")) return false;
        for (const auto& entry : fs::directory_iterator(dir)) {
          const std::string name = entry.path().filename().string();
          if (name == "runs.csv" || name == "steps.csv" || IsTemporaryName(name)) return false;
        }
        return true;
      },
      caught);
  ASSERT_TRUE(caught) << "the runs ended before they were caught under way";
  EXPECT_EQ(r.status, kExitInterrupted) << r.err;
  EXPECT_NE(r.err.find("interrupted: "), std::string::npos) << r.err;
  ExpectStopped(r, dir, stopped);
  const TRun again = Run(command, "again");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Snapshot(dir), clean);
}

TEST_P(SignalsAtRandomMoments, DuringTheCheckEndItAndLeaveNothing) {
  // A check of 100,000 values and as many combinations takes a while; the runs after it are
  // never reached, since every process here gets its signal.
  const std::string experiment =
      Experiment("steps = 1\n[vary]\nagents = { from = 1, to = 100000, step = 1 }\n");
  // How long the check takes: a folder that is a file is refused right after it.
  WriteFile(root_ / "a-file", "");
  const auto start = std::chrono::steady_clock::now();
  const TRun checked = Run({"run", experiment, "--out", (root_ / "a-file").string()}, "check");
  ASSERT_EQ(checked.status, kExitUsage) << checked.err;
  ASSERT_NE(checked.err.find("is not a folder"), std::string::npos) << checked.err;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int round = 0;
  bool stopped = false;
  for (const auto delay : Moments(seconds, 4)) {
    const fs::path dir = root_ / ("out-" + std::to_string(round++));
    const TRun r = Interrupted({"run", experiment, "--out", dir.string()}, delay);
    SCOPED_TRACE("signal after " + std::to_string(delay.count()) + " us");
    ExpectStopped(r, dir, stopped);
    EXPECT_NE(r.status, 0) << "the signal came after the check, and the runs ended";
    if (r.err.find("while checking") != std::string::npos || r.err.empty()) {
      // Interrupted in the check, or before main: nothing is created.
      EXPECT_FALSE(fs::exists(dir)) << r.err;
    } else {
      EXPECT_NE(r.err.find("interrupted: "), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(stopped);
}

TEST_P(SignalsAtRandomMoments, DuringCollectLeaveNoTableAndCollectAgainWritesThem) {
  // Many short runs: collect reads a file each.
  const std::string experiment = Experiment(
      "steps = 3\nrecord-every = 1\nrepetitions = 1000\n[fixed]\ncell-size = 10\n"
      "width = 40\nheight = 40\nagents = 3\n");
  const fs::path dir = root_ / "out";
  const std::string out = dir.string();
  ASSERT_EQ(Run({"run", experiment, "--out", out, "--jobs", "2"}, "whole").status, 0);
  const auto clean = Snapshot(dir);
  fs::remove(dir / "runs.csv");
  fs::remove(dir / "steps.csv");
  const double seconds = Seconds({"collect", out}, "collect");
  bool stopped = false;
  for (const auto delay : Moments(seconds, 6)) {
    fs::remove(dir / "runs.csv");
    fs::remove(dir / "steps.csv");
    const TRun r = Interrupted({"collect", out}, delay);
    SCOPED_TRACE("signal after " + std::to_string(delay.count()) + " us");
    ExpectStopped(r, dir, stopped);
    if (r.status == kExitInterrupted && !r.err.empty()) {
      EXPECT_EQ(r.err, "trelvash-sweep: collect: interrupted; no table written\n");
    }
    const TRun again = Run({"collect", out}, "again");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Snapshot(dir), clean);
  }
  // Whatever the moments found, once more with collect held at a known point: one run file
  // in the middle is a FIFO, whose opening waits for a writer, so collect gets the signal
  // there with hundreds of runs still to look at; the run's bytes are then written into it.
  fs::remove(dir / "runs.csv");
  fs::remove(dir / "steps.csv");
  const fs::path held = RunFilePath(out, 500);
  const std::string bytes = clean.at("runs/" + held.filename().string());
  fs::remove(held);
  ASSERT_EQ(::mkfifo(held.c_str(), 0644), 0);
  const pid_t pid = Start({"collect", out}, "held");

  // A guard against a collect that never gets there, not a measure of its speed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool waiting = false;
  while (!(waiting = trelvash::testing_support::ProgramWaitsInOpen(pid)) &&
         !trelvash::testing_support::ProgramEnded(pid) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, GetParam().signal);
  // The writer, once collect still waits for one (an open that the signal broke does not).
  while (!trelvash::testing_support::ProgramEnded(pid)) {
    const int writer = ::open(held.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(writer);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const TRun r = Finish(pid, "held");
  fs::remove(held);
  WriteFile(held, bytes);
  ASSERT_TRUE(waiting) << "collect never opened the FIFO: " << r.err;
  EXPECT_EQ(r.status, kExitInterrupted) << r.err;
  EXPECT_EQ(r.err, "trelvash-sweep: collect: interrupted; no table written\n");
  ExpectStopped(r, dir, stopped);
  const TRun again = Run({"collect", out}, "again");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Snapshot(dir), clean);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsAtRandomMoments,
                         testing::Values(TSignalCase{"Interrupt", SIGINT},
                                         TSignalCase{"Terminate", SIGTERM},
                                         TSignalCase{"HangUp", SIGHUP}),
                         [](const testing::TestParamInfo<TSignalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace trelvash::sweep
