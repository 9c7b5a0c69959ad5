// trelvash-batch --replay, run in-process: a session of a plain run gives what the options
// of that run give, and a damaged session file is refused with its line named, exit 2 and
// nothing written.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/convert.h"
#include "session/session.h"
#include "tests/session/damaged_sessions.h"
#include "tests/support/png_read.h"
#include "tools/batch_run.h"

namespace trelvash::batch {
namespace {

namespace fs = std::filesystem;

struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

TRun RunBatchMain(std::vector<std::string> args) {
  args.insert(args.begin(), "trelvash-batch");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  TBatchIo io{out, err};
  TRun run;
  run.status = BatchMain(static_cast<int>(argv.size()), argv.data(), io);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    folder_ = fs::temp_directory_path() /
              ("trelvash-replay-test-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  fs::path folder_;
};

TEST_F(Replay, ASessionOfAPlainRunGivesWhatItsOptionsGive) {
  // The session of a run with parameters that never change and no marks painted.
  session::TSession saved;
  saved.setup = session::TSetup{77u, 5, 120, false, 300, 250};
  RunParams params;
  params.evaporateRate = StrToFloat("0.07");
  params.sniffRule = TSniffRule::RouletteWheel;
  params.visibilityThreshold = 5;
  saved.events = {session::TParamsEvent{0, params}};
  saved.steps = 1200;
  Write("s.jsonl", testing_support::Written(saved));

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
  EXPECT_EQ(std::count(replay.out.begin(), replay.out.end(), '\n'), 1201);
  EXPECT_EQ(replay.err, "");
  EXPECT_EQ(ReadFile(Path("r.marks")), ReadFile(Path("p.marks")));
  EXPECT_EQ(ReadFile(Path("r.agents")), ReadFile(Path("p.agents")));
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
    EXPECT_EQ(run.err.rfind("trelvash-batch: --replay: cannot read '" + name + "': ", 0), 0u)
        << run.err;
    EXPECT_EQ(Files(), std::set<std::string>{"dir"});
  }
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
  const std::string prefix = "trelvash-batch: " + (folder_ / "").string() + damage.where;
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  EXPECT_NE(run.err.find(damage.message), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Files(), std::set<std::string>{"session.jsonl"});
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedReplay, ::testing::ValuesIn(testing_support::Damages()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace trelvash::batch
