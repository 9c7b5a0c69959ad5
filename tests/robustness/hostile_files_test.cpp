// What no file can do to the programs: run them out of memory into a crash, overflow their
// stack, or get past the limits of what they read. The batch runner and the sweep are run as
// processes with their memory (`ulimit -v`) or stack (`ulimit -s`) limited, and each must end
// with its one-line error and status 2, having written nothing; the experiment reader is
// given texts past each of its limits.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "experiment/experiment.h"
#include "experiment/file_limits.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRELVASH_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVASH_HOSTILE_ASAN 1
#endif
#endif

namespace trelvash {
namespace {

namespace fs = std::filesystem;

using testing_support::RunProgram;
using testing_support::TProgramRun;
using testing_support::TProgramSetup;

constexpr rlim_t kMiB = 1024 * 1024;

/// The first lines of a session with a setup of `setup` and one parameter change.
std::string SessionHead(const std::string& setup) {
  return "{\"format\":\"trelvash-session\",\"version\":1}\n" + setup + "\n" +
         R"({"type":"params","step":0,"angle":45,"wiggle":40,"strength":20,"sniff":10,)"
         R"("visibility":3,"evaporate":"0.13","rule":"hill","diffuse":true})"
         "\n";
}

/// A run of a program under a limit, and how it must end.
struct TLimitedCase {
  std::string name;
  std::string program;  ///< "batch" or "sweep"
  std::vector<std::string> args;
  std::optional<rlim_t> memory;  ///< the address space it may map
  std::optional<rlim_t> stack;   ///< the stack it may have
  std::string message;           ///< a part of its one line on standard error
};

void PrintTo(const TLimitedCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<TLimitedCase> LimitedCases() {
  const std::vector<std::string> grid = {"--width",     "10000", "--height", "10000",
                                         "--cell-size", "1",     "--steps",  "1"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = grid;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  return {
      // A million paint lines, 50 MB: their events do not fit 80,000 KiB.
      {"session larger than the memory",
       "batch",
       {"--replay", "big.jsonl"},
       80'000 * 1024,
       {},
       "out of memory after"},
      {"session whose world outgrows the memory",
       "batch",
       {"--replay", "wide.jsonl"},
       200 * kMiB,
       {},
       "Out of memory"},
      {"grid larger than the memory", "batch", with({}), 200 * kMiB, {}, "Out of memory"},
      {"picture larger than the memory",
       "batch",
       {"--width", "5000", "--height", "5000", "--cell-size", "1", "--steps", "1", "--png",
        "p.png"},
       200 * kMiB,
       {},
       "Out of memory"},
      {"agents more than the memory holds",
       "batch",
       {"--agents", "20000000", "--steps", "1"},
       200 * kMiB,
       {},
       "Out of memory"},
      {"sweep run larger than the memory",
       "sweep",
       {"run", "wide.toml", "--out", "sweep", "--jobs", "1"},
       300 * kMiB,
       {},
       "run 0: Out of memory"},
      // The nesting is refused where it begins, with no recursion: a small stack is enough.
      {"session of 32000 nested arrays",
       "batch",
       {"--replay", "deep.jsonl"},
       {},
       256 * 1024,
       "deep.jsonl:4: a value nested"},
      {"experiment of 32000 nested arrays",
       "sweep",
       {"run", "deep.toml", "--out", "sweep"},
       {},
       256 * 1024,
       "deep.toml:3: values nested"},
  };
}

class Limited : public testing_support::TScratchTest,
                public ::testing::WithParamInterface<TLimitedCase> {
 protected:
  void SetUp() override {
    TScratchTest::SetUp();
    const std::string end = R"({"type":"end","steps":1})"
                            "\n";
    const std::string setup =
        R"({"type":"setup","seed":1,"cell_size":1,"agents":1,"agents_failed":false,)"
        R"("panel_width":10000,"panel_height":10000})";
    Write("wide.jsonl", SessionHead(setup) + end);
    Write("deep.jsonl",
          SessionHead(R"({"type":"setup","seed":1,"cell_size":7,"agents":1,)"
                      R"("agents_failed":false,"panel_width":404,"panel_height":404})") +
              R"({"type":"paint","step":)" + std::string(32000, '[') + std::string(32000, ']') +
              "}\n" + end);
    Write("wide.toml", "steps = 1\n[fixed]\ncell-size = 1\nwidth = 10000\nheight = 10000\n");
    Write("deep.toml", "steps = 1\n[vary]\nagents = " + std::string(32000, '[') + "1" +
                           std::string(32000, ']') + "\n");
    if (GetParam().args.back() == "big.jsonl") {
      std::ofstream big(Path("big.jsonl"), std::ios::binary);
      big << SessionHead(R"({"type":"setup","seed":1,"cell_size":7,"agents":1,)"
                         R"("agents_failed":false,"panel_width":404,"panel_height":404})");
      const std::string paint = R"({"type":"paint","step":1,"x":3,"y":4,"value":255})"
                                "\n";
      for (int i = 0; i < 1'000'000; ++i) big << paint;
      big << end;
      ASSERT_TRUE(big.good());
    }
    inputs_ = Files();
  }

  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(testing_support::WriteFile(Path(name), text));
  }

  std::set<std::string> inputs_;
};

TEST_P(Limited, EndsWithItsOneLineErrorAndStatus2) {
  const TLimitedCase& c = GetParam();
#if defined(TRELVASH_HOSTILE_ASAN)
  if (c.memory) GTEST_SKIP() << "AddressSanitizer maps far more than the limit";
#endif
  TProgramSetup setup;
  setup.folder = root_;
  const fs::path io = root_.parent_path() / (root_.filename().string() + "-io");
  fs::create_directories(io);
  setup.out = io / "stdout";
  setup.err = io / "stderr";
  setup.addressSpaceLimit = c.memory;
  setup.stackLimit = c.stack;
  const bool batch = c.program == "batch";
  const TProgramRun run =
      RunProgram(batch ? TRELVASH_BATCH_EXE : TRELVASH_SWEEP_EXE, c.args, setup);
  fs::remove_all(io);
  EXPECT_EQ(run.status, 2) << run.err;
  const std::string prefix = batch ? "trelvash-batch: " : "trelvash-sweep: ";
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  if (batch) {
    // Refused before the CSV header, and no file left.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Files(), inputs_);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Limited, ::testing::ValuesIn(LimitedCases()),
                         testing_support::ByCase());

// --- the experiment file's limits ---------------------------------------------------------------

struct TExperimentCase {
  std::string name;
  std::string text;
  std::string error;  ///< the whole message; "" when the file keeps to the limits
};

void PrintTo(const TExperimentCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<TExperimentCase> ExperimentCases() {
  using sweep::kMaxExperimentBytes;
  using sweep::kMaxExperimentLineBytes;
  using sweep::kMaxExperimentLines;
  const std::string head = "steps = 1\n[vary]\n";
  return {
      {"nesting as deep as the format needs", "steps = 1\nvary = { mark = [[\"1,1=5\"]] }\n", ""},
      {"nesting one deeper", head + "agents = [[[[1]]]]\n",
       "e.toml:3: values nested more than 3 deep; an experiment file needs no more"},
      {"32000 nested arrays",
       head + "agents = " + std::string(32000, '[') + "1" + std::string(32000, ']') + "\n",
       "e.toml:3: values nested more than 3 deep; an experiment file needs no more"},
      {"nesting named at the line it passes", head + "agents = [\n [\n  [\n   [1]]]]\n",
       "e.toml:6: values nested more than 3 deep; an experiment file needs no more"},
      // Brackets in strings and comments are text.
      {"brackets in strings and comments",
       "steps = 1 # [[[[\n[fixed]\nrule = \"hill\" # ]]]] [[[[\n\"[[[[\" = 1\n"
       "'[[[[' = 2\nx = \"\"\"\n[[[[\\\"\"\"\"\ny = '''[[[[\n'''\n",
       ""},
      {"a line as long as it may be",
       "steps = 1" + std::string(kMaxExperimentLineBytes - 9, ' ') + "\n", ""},
      {"a line longer", "steps = 1\n\n" + std::string(kMaxExperimentLineBytes + 1, ' '),
       "e.toml:3: the line is longer than 65536 bytes, the most an experiment file's line may "
       "have"},
      {"a line longer in a string",
       "x = \"\"\"\n" + std::string(kMaxExperimentLineBytes + 1, 'a') + "\"\"\"\n",
       "e.toml:2: the line is longer than 65536 bytes, the most an experiment file's line may "
       "have"},
      {"as many lines as it may have",
       std::string(static_cast<std::size_t>(kMaxExperimentLines) - 1, '\n') + "steps = 1", ""},
      {"a line more",
       std::string(static_cast<std::size_t>(kMaxExperimentLines), '\n') + "steps = 1",
       "e.toml:65537: more than 65536 lines, the most an experiment file may have"},
      {"a file too large", "steps = 1\n" + std::string(kMaxExperimentBytes, '#'),
       "e.toml:2: more than 1048576 bytes (1 MiB), the most an experiment file may have; an "
       "experiment file is a few lines"},
  };
}

class ExperimentLimits : public ::testing::TestWithParam<TExperimentCase> {};

TEST_P(ExperimentLimits, AreCheckedBeforeTheFileIsParsed) {
  const TExperimentCase& c = GetParam();
  EXPECT_EQ(sweep::CheckExperimentLimits(c.text, "e.toml"), c.error);
  if (c.error.empty()) return;
  // The sweep's reading and the plot's reading of the file keep them.
  EXPECT_EQ(sweep::ParseExperiment(c.text, "e.toml").error, c.error);
  EXPECT_EQ(sweep::ReadExperimentKeys(c.text, "e.toml").error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, ExperimentLimits, ::testing::ValuesIn(ExperimentCases()),
                         testing_support::ByCase());

}  // namespace
}  // namespace trelvash
