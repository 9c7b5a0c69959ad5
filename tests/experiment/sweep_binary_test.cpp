// trelvash-sweep as a user runs it: interrupted with Ctrl+C or killed outright in the middle of
// an experiment and then given the same command again, it ends with the same bytes as a sweep
// that was never interrupted; a bad file writes nothing.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/experiment/sweep_test_support.h"

namespace trelvash::sweep {
namespace {

using namespace testing_support;

// Twelve runs of the default world, long enough to be caught under way.
constexpr const char* kExperiment = R"(steps = 3000
repetitions = 6
record-every = 1000
[vary]
rule = ["hill", "roulette"]
)";

using TRun = TProgramRun;

class SweepProgram : public ScratchFolder {
 protected:
  pid_t Start(const std::vector<std::string>& args) {
    return StartProgram(TRELVASH_SWEEP_EXE, args, ProgramSetup(root_ / "stderr"));
  }

  TRun Finish(pid_t pid) { return FinishProgram(pid, ProgramSetup(root_ / "stderr")); }

  TRun Run(const std::vector<std::string>& args) { return Finish(Start(args)); }

  /// Waits until the first run has its file, then sends `signal`.
  void SignalAfterTheFirstRun(pid_t pid, const fs::path& dir, int signal) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(dir / "runs" / "run-000000.csv") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, signal);
  }

  std::map<std::string, std::string> Clean(const std::string& experiment) {
    const fs::path dir = root_ / "clean";
    const TRun r = Run({"run", experiment, "--out", dir.string(), "--jobs", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    return Snapshot(dir);
  }
};

TEST_F(SweepProgram, CtrlCStopsCleanlyAndTheSameCommandFinishesWithTheSameBytes) {
  const std::string experiment = Experiment(kExperiment);
  const auto clean = Clean(experiment);
  const fs::path dir = root_ / "out";
  const std::vector<std::string> command = {"run",        experiment, "--out",
                                            dir.string(), "--jobs",   "2"};
  const pid_t pid = Start(command);
  SignalAfterTheFirstRun(pid, dir, SIGINT);
  const TRun stopped = Finish(pid);
  ASSERT_EQ(stopped.status, 130) << stopped.err;
  EXPECT_EQ(Lines(stopped.err).size(), 1u) << stopped.err;
  EXPECT_NE(stopped.err.find("interrupted: "), std::string::npos) << stopped.err;
  // Only finished runs, each complete; no table, no temporary file.
  const auto left = Snapshot(dir);
  EXPECT_EQ(left.count("runs.csv"), 0u);
  EXPECT_EQ(left.count("steps.csv"), 0u);
  for (const auto& [name, bytes] : left) EXPECT_EQ(bytes, clean.at(name)) << name;

  const TRun again = Run(command);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(Snapshot(dir), clean);
}

TEST_F(SweepProgram, AfterAKillTheSameCommandFinishesWithTheSameBytes) {
  const std::string experiment = Experiment(kExperiment);
  const auto clean = Clean(experiment);
  const fs::path dir = root_ / "out";
  const std::vector<std::string> command = {"run",        experiment, "--out",
                                            dir.string(), "--jobs",   "2"};
  const pid_t pid = Start(command);
  SignalAfterTheFirstRun(pid, dir, SIGKILL);
  ASSERT_EQ(Finish(pid).status, 128 + SIGKILL);

  const TRun again = Run(command);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Snapshot(dir), clean);
}

TEST_F(SweepProgram, ABadFileIsOneLineAndStatus2AndWritesNothing) {
  const std::string experiment = Experiment("steps = 10\n[vary]\nevaporate = [0.1, 2]\n");
  const fs::path dir = root_ / "out";
  const TRun r = Run({"run", experiment, "--out", dir.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "trelvash-sweep: " + experiment + ":3: [vary] evaporate: '2' is out of range 0..1\n");
  EXPECT_FALSE(fs::exists(dir));
}

// Help that cannot be written (standard output on a full device) is a failure, not a success,
// for the program and each of its commands.
TEST_F(SweepProgram, HelpToAFullDeviceExits1) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"run", "--help"}, {"collect", "--help"}, {"plot", "--help"}};
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", TRELVASH_SWEEP_EXE};
    args.insert(args.end(), command.begin(), command.end());
    const TRun r = RunProgram("/bin/sh", args, ProgramSetup(root_ / "stderr"));
    EXPECT_EQ(r.status, 1) << command.front() << ": " << r.err;
  }
}

}  // namespace
}  // namespace trelvash::sweep
