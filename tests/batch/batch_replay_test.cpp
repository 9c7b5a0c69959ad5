// trelvash-batch --replay, run in-process: a session of a plain run gives what the options
// of that run give, and a damaged session file is refused with its line named, exit 2 and
// nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/convert.h"
#include "session/session.h"
#include "tests/batch/run_batch_main.h"
#include "tests/session/damaged_sessions.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/png_read.h"
#include "tests/support/scratch.h"
#include "tools/batch_run.h"

namespace trelvash::batch {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;
using testing_support::RunBatchMain;
using TRun = testing_support::TProgramRun;

// Runs the program's main function inside the test process on session files written into a scratch
// folder, and judges it by status, captured output and the files left there. One test replays a
// valid session and compares it with a run given the same values as options; the others feed input
// that must be refused. Each writes or creates its input first, then runs, then lists the folder,
// so a refused run must leave that input as the only entry.
class Replay : public testing_support::TScratchTest {
 protected:
  void Write(const std::string& name, const std::string& text) const {
    testing_support::WriteFile(Path(name), text);
  }
};

TEST_F(Replay, ASessionOfAPlainRunGivesWhatItsOptionsGive) {
  // The session of a run with parameters that never change and no marks painted.
  session::TSession saved;
  // Positional, so the order matters: seed 77, cell size 5, 120 agents, no agent failure, a 300 x
  // 250 panel. Keep these equal to the options of the plain run below.
  saved.setup = session::TSetup{77u, 5, 120, false, 300, 250};
  RunParams params;
  // Parsed from the same text that --evaporate gets below, so both runs start from one decimal
  // spelling.
  params.evaporateRate = StrToFloat("0.07");
  params.sniffRule = TSniffRule::RouletteWheel;
  params.visibilityThreshold = 5;
  // An event at step 0 applies from the start, as options do; a later step would let the first
  // steps run with other parameters.
  saved.events = {session::TParamsEvent{0, params}};
  saved.steps = 1200;
  Write("s.jsonl", testing_support::Written(saved));

  // No seed, size or parameter is passed here, so whatever matches the plain run can only have
  // come from the session.
  const TRun replay =
      RunBatchMain({"--replay", Path("s.jsonl"), "--png", Path("r.png"), "--marks-out",
                    Path("r.marks"), "--agents-out", Path("r.agents")});
  ASSERT_EQ(replay.status, kExitOk) << replay.err;
  const TRun plain = RunBatchMain({"--seed",       "77",
                                   "--cell-size",  "5",
                                   "--agents",     "120",
                                   "--width",      "300",
                                   "--height",     "250",
                                   "--steps",      "1200",
                                   "--evaporate",  "0.07",
                                   "--rule",       "roulette",
                                   "--visibility", "5",
                                   "--png",        Path("p.png"),
                                   "--marks-out",  Path("p.marks"),
                                   "--agents-out", Path("p.agents")});
  ASSERT_EQ(plain.status, kExitOk) << plain.err;

  EXPECT_EQ(replay.out, plain.out);
  // Equal outputs could both be empty or cut short; 1200 steps must give 1201 lines.
  EXPECT_EQ(std::count(replay.out.begin(), replay.out.end(), '\n'), 1201);
  EXPECT_EQ(replay.err, "");
  EXPECT_EQ(ReadFile(Path("r.marks")), ReadFile(Path("p.marks")));
  EXPECT_EQ(ReadFile(Path("r.agents")), ReadFile(Path("p.agents")));
  // Pictures are compared decoded, by pixels and text, not by their file bytes.
  const auto replayed = testing_support::ReadPng(ReadFile(Path("r.png")));
  const auto ran = testing_support::ReadPng(ReadFile(Path("p.png")));
  ASSERT_EQ(replayed.error, "");
  EXPECT_EQ(replayed.pixels, ran.pixels);
  // The same text: the same seed, steps, setup and parameters.
  EXPECT_EQ(replayed.text, ran.text);
}

TEST_F(Replay, AFolderOrAMissingFileIsNoSession) {
  fs::create_directory(Path("dir"));
  for (const std::string& name : {Path("dir"), Path("missing.jsonl")}) {
    const TRun run = RunBatchMain({"--replay", name, "--png", Path("p.png")});
    EXPECT_EQ(run.status, kExitUsage);
    // rfind with position 0 matches only at the start, so 0 means "begins with". The system's
    // reason after the colon is left open, as it differs between the two paths.
    EXPECT_EQ(run.err.rfind("trelvash-batch: --replay: cannot read '" + name + "': ", 0), 0u)
        << run.err;
    EXPECT_EQ(Files(), std::set<std::string>{"dir"});
  }
}

TEST_F(Replay, AFileLargerThanASessionHoldsIsRefusedBeforeItIsRead) {
  // A file one byte past the limit, made as a hole: its size is all that is looked at.
  { std::ofstream file(Path("s.jsonl"), std::ios::binary); }
  // The cast comes before the addition, so the sum is made in the wide unsigned type: 2147483648 +
  // 1 = 2147483649, the size the message must name.
  fs::resize_file(Path("s.jsonl"), static_cast<std::uintmax_t>(session::kMaxFileBytes) + 1);
  const TRun run = RunBatchMain({"--replay", Path("s.jsonl"), "--png", Path("p.png")});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "trelvash-batch: " + Path("s.jsonl") +
                         ":1: the file is 2147483649 bytes long, longer than the 2147483648 "
                         "bytes a session file holds at most\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Files(), std::set<std::string>{"s.jsonl"});
}

class DamagedReplay : public Replay,
                      public ::testing::WithParamInterface<testing_support::TDamage> {};

TEST_P(DamagedReplay, IsRefusedNamingTheLineAndWritesNothing) {
  const testing_support::TDamage& damage = GetParam();
  Write("session.jsonl", damage.text);
  const TRun run = RunBatchMain({"--replay", Path("session.jsonl"), "--png", Path("p.png"),
                                 "--marks-out", Path("m.txt"), "--agents-out", Path("a.txt")});
  EXPECT_EQ(run.status, kExitUsage);
  // "trelvash-batch: <folder>/session.jsonl:N: what is wrong", one line.
  const std::string prefix = "trelvash-batch: " + (root_ / "").string() + damage.where;
  // Joining root_ with an empty name adds the trailing separator, so the damage's `where` has to
  // begin with the file name written above.
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  EXPECT_NE(run.err.find(damage.message), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.out, "");
  // Three outputs were asked for; neither they nor any temporary file may remain.
  EXPECT_EQ(Files(), std::set<std::string>{"session.jsonl"});
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedReplay, ::testing::ValuesIn(testing_support::Damages()),
                         testing_support::ByCase());

}  // namespace
}  // namespace trelvash::batch
