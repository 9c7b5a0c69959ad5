// trelvash-batch as a user runs it: the real program in a scratch folder, its standard
// output, standard error, exit status and the files it leaves.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/batch/batch_program.h"
#include "tests/support/case_name.h"
#include "tests/support/png_read.h"
#include "tools/batch_options.h"

namespace trelvash {
namespace {

using testing_support::ReadPng;
using testing_support::TPngPicture;

// --- standard output --------------------------------------------------------------------------

TEST_F(BatchProgram, DefaultsRunAThousandStepsAndTheReportedSeedRepeatsTheRun) {
  // An empty argument list leaves the seed to the program, so this run can be repeated only by way
  // of the seed it reports. The second run below rests on that.
  const TRun first = Run({});
  ASSERT_EQ(first.status, 0) << first.err;
  // Without --seed the clock seed is reported, and nothing else.
  const std::vector<std::string> errLines = Lines(first.err);
  // An assertion and not an expectation, because errLines[0] is read next and must exist.
  ASSERT_EQ(errLines.size(), 1u) << first.err;
  ASSERT_TRUE(errLines[0].starts_with("seed ")) << first.err;
  // The prefix "seed " is five characters long, so "seed 123" leaves "123". An empty rest would
  // pass the digit check, as find_first_not_of gives npos on an empty string, hence the separate
  // check for emptiness.
  const std::string seed = errLines[0].substr(5);
  ASSERT_FALSE(seed.empty());
  EXPECT_EQ(seed.find_first_not_of("0123456789"), std::string::npos) << seed;

  const std::vector<std::string> rows = Lines(first.out);
  // The header and 1000 step rows. It also guards the fixed indexes 0 and 1 used below.
  ASSERT_EQ(rows.size(), 1001u);
  EXPECT_EQ(rows[0], "step,marked");
  // At the first drawing pass every cell still holds the mark 1 of the setup: none counts.
  EXPECT_EQ(rows[1], "0,0");
  // The header takes row 0 and steps count from 0, so row i belongs to step i - 1 and the last
  // row, 1000, starts with 999.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::size_t comma = rows[i].find(',');
    ASSERT_NE(comma, std::string::npos) << rows[i];
    EXPECT_EQ(rows[i].substr(0, comma), std::to_string(i - 1));
    const std::int64_t marked = std::stoll(rows[i].substr(comma + 1));
    EXPECT_GE(marked, 0);
    // The default panel is 404 pixels wide and high and a cell 7: 404 / 7 = 57.7 rounds to 58
    // cells a side, so a count can reach 3364 at most.
    EXPECT_LE(marked, 58 * 58);
  }

  // The seed goes back as the very text that was printed. Since it is now given, nothing is
  // reported and standard error has to stay empty, while standard output must match byte for byte.
  const TRun again = Run({"--seed", seed});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, first.out);
}

// One step count as typed on the command line and the number of data rows it must give, the header
// not included.
struct StepsCase {
  const char* steps;
  std::size_t rows;
};

// Joins the fixture that runs the program with a table of step counts; the fixture's Run and Lines
// stay usable in the parameterized test.
class StepRows : public BatchProgram, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(StepRows, OneRowPerStepAfterTheHeader) {
  const TRun run = Run({"--seed", "3", "--steps", GetParam().steps});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> rows = Lines(run.out);
  // The header is there even for 0 steps, so that case has one row and the loop below does not
  // run.
  ASSERT_EQ(rows.size(), GetParam().rows + 1);
  EXPECT_EQ(rows[0], "step,marked");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // The comma belongs to the prefix: without it the row of step 10 would also pass as that of
    // step 1.
    EXPECT_TRUE(rows[i].starts_with(std::to_string(i - 1) + ",")) << rows[i];
  }
  // Checked on the raw output, since the split lines do not tell whether the last one was ended.
  EXPECT_TRUE(run.out.ends_with("\n"));
}

// The table covers no step at all, a single one, a few, and a number with a leading plus sign,
// which is accepted and means the same as 12.
INSTANTIATE_TEST_SUITE_P(Table, StepRows,
                         ::testing::Values(StepsCase{"0", 0}, StepsCase{"1", 1}, StepsCase{"5", 5},
                                           StepsCase{"+12", 12}),
                         [](const auto& info) {
                           return testing_support::CaseName(info.param.steps);
                         });

// 4294967295 is the largest seed that fits 32 bits; one more is refused in the table of bad
// command lines.
TEST_F(BatchProgram, OneSeedGivesTheSameOutputAndFilesTwice) {
  const std::vector<std::string> args = {
      "--seed",       "4294967295", "--steps", "60",       "--cell-size", "5",
      "--agents",     "300",        "--rule",  "roulette", "--marks-out", "m.txt",
      "--agents-out", "a.txt",      "--png",   "f.png",    "--mark",      "10,10=500"};
  const TRun first = Run(args);
  ASSERT_EQ(first.status, 0) << first.err;
  // Both runs write to the same names, so the first run's files must be read into memory before
  // the second replaces them.
  const std::string marks = ReadFile(work_ / "m.txt");
  const std::string agents = ReadFile(work_ / "a.txt");
  const std::string picture = ReadFile(work_ / "f.png");

  const TRun second = Run(args);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(ReadFile(work_ / "m.txt"), marks);
  EXPECT_EQ(ReadFile(work_ / "a.txt"), agents);
  EXPECT_EQ(ReadFile(work_ / "f.png"), picture);
}

// The passes over the field in bands of rows on threads give the run of one thread: the
// counts, the marks, the agents and the picture, with diffusion and without, on a grid whose
// rows the bands do not divide evenly.
TEST_F(BatchProgram, AnyNumberOfThreadsGivesTheRunOfOne) {
  for (const bool diffuse : {true, false}) {
    // At cell size 1 the grid is 203 by 101 cells. 101 is prime, so none of the thread counts
    // below divides the rows evenly, and the mark at column 0, row 100 lies in the last row, where
    // an uneven last band would show.
    std::vector<std::string> args = {"--seed",       "77",         "--steps",     "40",
                                     "--cell-size",  "1",          "--width",     "203",
                                     "--height",     "101",        "--agents",    "400",
                                     "--mark",       "0,100=5000", "--marks-out", "m.txt",
                                     "--agents-out", "a.txt",      "--png",       "f.png"};
    if (!diffuse) args.push_back("--no-diffuse");
    // args itself stays without --threads, so that the one-thread run and the others differ in
    // that option alone.
    std::vector<std::string> one = args;
    one.insert(one.end(), {"--threads", "1"});
    const TRun first = Run(one);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string marks = ReadFile(work_ / "m.txt");
    const std::string agents = ReadFile(work_ / "a.txt");
    const std::string picture = ReadFile(work_ / "f.png");
    // 2 to 16 threads leave bands of unequal height (101 rows on 7 threads are 14 each with 3
    // over), and 1024 asks for more threads than there are rows.
    for (const char* threads : {"2", "3", "7", "16", "1024"}) {
      std::vector<std::string> many = args;
      many.insert(many.end(), {"--threads", threads});
      const TRun run = Run(many);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, first.out) << threads << " threads, diffusion " << diffuse;
      EXPECT_EQ(ReadFile(work_ / "m.txt"), marks) << threads;
      EXPECT_EQ(ReadFile(work_ / "a.txt"), agents) << threads;
      EXPECT_EQ(ReadFile(work_ / "f.png"), picture) << threads;
    }
  }
}

TEST_F(BatchProgram, DifferentSeedsGiveDifferentRuns) {
  // Separate file names keep the agents of both runs for the comparison at the end.
  const TRun one = Run({"--seed", "1", "--steps", "30", "--agents-out", "a1.txt"});
  const TRun two = Run({"--seed", "2", "--steps", "30", "--agents-out", "a2.txt"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_NE(one.out, two.out);
  EXPECT_NE(ReadFile(work_ / "a1.txt"), ReadFile(work_ / "a2.txt"));
}

TEST_F(BatchProgram, TheRunParametersReachTheModel) {
  const std::vector<std::string> base = {"--seed", "8", "--steps", "40"};
  const TRun plain = Run(base);
  ASSERT_EQ(plain.status, 0) << plain.err;
  // One option is changed at a time against the same seed and step count, so a difference in the
  // counts can come from that option alone. The values lie well away from the defaults, to make
  // the effect show within 40 steps.
  for (const std::vector<std::string>& change : {std::vector<std::string>{"--no-diffuse"},
                                                 {"--rule", "roulette"},
                                                 {"--angle", "180"},
                                                 {"--wiggle", "0"},
                                                 {"--strength", "60"},
                                                 {"--sniff", "100"},
                                                 {"--evaporate", "0.5"},
                                                 {"--agents", "20"}}) {
    std::vector<std::string> args = base;
    args.insert(args.end(), change.begin(), change.end());
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out, plain.out) << change[0];
  }
  // The visibility threshold changes only the picture.
  std::vector<std::string> visible = base;
  visible.insert(visible.end(), {"--visibility", "100"});
  // Standard output holds counts and no picture, so it must be the same as that of the unchanged
  // run.
  EXPECT_EQ(Run(visible).out, plain.out);
}

TEST_F(BatchProgram, HelpPrintsTheInterfaceOnStandardOutput) {
  const TRun run = Run({"--help"});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(WorkFiles().empty());
  // Compared with the text the options code itself supplies, so a change of wording there needs no
  // change here, apart from the blocks listed below.
  EXPECT_EQ(run.out, batch::UsageText());
  // What follows --help is not looked at, not even a bad option.
  const TRun later = Run({"--steps", "5", "--png", "f.png", "--help", "--bogus"});
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.out, run.out);
  EXPECT_EQ(later.err, "");
  EXPECT_TRUE(WorkFiles().empty());
  // The layout: the usage line first, the options in a column with their descriptions
  // wrapped beside it, --help last. (Which options and ranges: batch_options_test.)
  EXPECT_TRUE(run.out.starts_with("Usage: trelvash-batch [OPTIONS]\n\n")) << run.out;
  // Each block is searched for as a whole, line breaks and padding included, so a shifted
  // description column or a changed wrap fails. These literals must be changed along with the
  // usage text.
  const char* const kBlocks[] = {
      "\nOptions:\n"
      "  --cell-size N         side of a cell in pixels (1..10, default 7)\n",
      "  --rule roulette|hill  the sniff rule (default hill)\n"
      "  --no-diffuse          diffusion off (default on)\n"
      "  --mark COL,ROW=VALUE  sets the mark of one cell after setup, before the first step;\n"
      "                        repeatable, the cells are set in the order given; COL,ROW must lie\n"
      "                        in the grid (VALUE 0..2147483647)\n",
      "  --help                prints this usage and exits\n\n",
  };
  for (const char* block : kBlocks) EXPECT_NE(run.out.find(block), std::string::npos) << block;
  for (const std::string& line : Lines(run.out)) EXPECT_LE(line.size(), 92u) << line;
}

// --- errors -----------------------------------------------------------------------------------

class BadCommandLine : public BatchProgram,
                       public ::testing::WithParamInterface<std::vector<std::string>> {};

// Every refusal: status 2, nothing on standard output, one line on standard error that
// names the option, and no file at all, not even a temporary one.
TEST_P(BadCommandLine, ExitsWithTwoAndWritesNothing) {
  // Three valid output files are asked for in every case, so that anything opened too early would
  // be found in the folder. The bad part goes last: the case of --seed without a value needs
  // nothing to follow it.
  std::vector<std::string> args = {"--marks-out", "m.txt", "--agents-out", "a.txt",
                                   "--png",       "f.png", "--steps",      "3"};
  const std::vector<std::string>& bad = GetParam();
  args.insert(args.end(), bad.begin(), bad.end());
  const TRun run = Run(args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n"));
  EXPECT_NE(run.err.find(bad[0]), std::string::npos) << run.err;
  // Where the case has a value, the message must quote it too. Cases of one word, such as an
  // unknown option or an option without its value, have nothing more to name.
  if (bad.size() > 1) {
    EXPECT_NE(run.err.find(bad[1]), std::string::npos) << run.err;
  }
  EXPECT_TRUE(WorkFiles().empty());
}

// Several cases sit just past a limit: 2147483648 agents, seed 4294967296, angle 181, and column
// 58 where the last is 57. Others are forms of numbers not taken here: hexadecimal, a leading
// space, a fraction for a whole number, an exponent. Width 3 is a positive number but gives no
// column at cell size 7.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    ::testing::Values(
        std::vector<std::string>{"--cell-size", "11"},
        std::vector<std::string>{"--cell-size", "0x7"},
        std::vector<std::string>{"--agents", "2147483648"},
        std::vector<std::string>{"--width", "0"}, std::vector<std::string>{"--width", "3"},
        std::vector<std::string>{"--height", "-404"}, std::vector<std::string>{"--steps", "-1"},
        std::vector<std::string>{"--seed", "4294967296"},
        std::vector<std::string>{"--angle", "181"}, std::vector<std::string>{"--wiggle", " 40"},
        std::vector<std::string>{"--strength", "101"}, std::vector<std::string>{"--sniff", "1.5"},
        std::vector<std::string>{"--evaporate", "1.01"},
        std::vector<std::string>{"--evaporate", "1e-1"},
        std::vector<std::string>{"--visibility", "-1"},
        std::vector<std::string>{"--rule", "hill-climbing"},
        std::vector<std::string>{"--mark", "58,0=1"}, std::vector<std::string>{"--mark", "1,1=-1"},
        std::vector<std::string>{"--bogus"}, std::vector<std::string>{"stray"},
        std::vector<std::string>{"--seed"}),
    testing_support::ByCase());

TEST_F(BatchProgram, APanelTooSmallForOneCellIsAnError) {
  // 3 / 7 = 0.43 rounds to 0 columns. The width itself is a valid number, so the refusal depends
  // on both options together.
  const TRun narrow = Run({"--cell-size", "7", "--width", "3", "--steps", "1"});
  EXPECT_EQ(narrow.status, 2);
  EXPECT_EQ(narrow.out, "");
  ASSERT_EQ(Lines(narrow.err).size(), 1u) << narrow.err;
  EXPECT_NE(narrow.err.find("--width"), std::string::npos);
  // 5 / 10 = 0.5 rounds to the even 0: no row either.
  const TRun low = Run({"--cell-size", "10", "--height", "5", "--steps", "1"});
  EXPECT_EQ(low.status, 2);
  EXPECT_NE(low.err.find("--height"), std::string::npos);
  // 6 / 10 rounds to 1: the smallest panel that holds a cell.
  const TRun smallest = Run({"--cell-size", "10", "--width", "6", "--height", "6", "--steps", "2",
                             "--seed", "1", "--marks-out", "m.txt", "--png", "f.png"});
  ASSERT_EQ(smallest.status, 0) << smallest.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "m.txt"));
  // The grid is a single cell, so the marks are one line of one number.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Words(lines[0]).size(), 1u);
  const TPngPicture png = ReadPng(ReadFile(work_ / "f.png"));
  ASSERT_EQ(png.error, "");
  // The picture keeps the 6 pixels of the panel although the one cell is 10 pixels wide.
  EXPECT_EQ(png.width, 6u);
  EXPECT_EQ(png.height, 6u);
}

TEST_F(BatchProgram, AnUnwritableFileIsReportedBeforeAnyStep) {
  // An ordinary file, used below as if it were a folder, so that a path through it cannot be
  // opened.
  ASSERT_TRUE(std::ofstream(work_ / "plain").good());
  struct Case {
    const char* option;
    std::string path;
  };
  for (const Case& c : {Case{"--marks-out", "/nonexistent/dir/x.csv"},
                        Case{"--agents-out", Work("plain") + "/x.txt"},  // parent is a file
                        Case{"--png", work_.string()},                   // a folder
                        Case{"--png", Work("missing/")}}) {
    // A writable m.txt is asked for before the bad path. In the first case both come under the
    // same option, and the message has to name the later one.
    const TRun run = Run({"--seed", "1", "--steps", "5", "--marks-out", "m.txt", c.option, c.path});
    EXPECT_EQ(run.status, 2) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(c.option), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.path), std::string::npos) << run.err;
    // Only the file made by the test may be left: neither m.txt nor a temporary file for it stays
    // behind when another output fails.
    EXPECT_EQ(WorkFiles(), std::set<std::string>{"plain"}) << c.path;
  }
}

TEST_F(BatchProgram, TooManyAgentsForTheMemoryIsAnError) {
  // 2147483647 is the largest count the option accepts, so the command line passes and the failure
  // comes from the memory for the agents. It still ends like a bad option: status 2, one line, no
  // picture.
  const TRun run = Run({"--agents", "2147483647", "--steps", "1", "--seed", "1", "--png", "f.png"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  // The first letter is left out so that the word matches with a capital or without.
  EXPECT_NE(run.err.find("emory"), std::string::npos) << run.err;
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(BatchProgram, AnInterruptedRunLeavesNoFile) {
  // Start does not wait for the program, which leaves time to signal it. The step count is so
  // large that the run cannot end by itself first.
  const pid_t pid =
      Start({"--steps", "2147483647", "--seed", "1", "--png", "f.png", "--marks-out", "m.txt"});
  // The temporary files exist once the run is past its checks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Two outputs are asked for, so two files in the folder mean that both have been opened. Polling
  // replaces a fixed wait, which would be too short on a slow machine; the deadline keeps a failed
  // start from hanging the test.
  while (WorkFiles().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(WorkFiles().size(), 2u);
  ::kill(pid, SIGINT);
  const TRun run = Finish(pid);
  // 130 is 128 plus 2, the number of SIGINT, as a shell reports a program ended by it. The program
  // exits with it after removing its files.
  EXPECT_EQ(run.status, 130);
  EXPECT_TRUE(WorkFiles().empty());
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  // How many rows came out before the signal depends on timing, so the start alone is compared.
  EXPECT_TRUE(run.out.starts_with("step,marked\n"));
}

// --- marks ------------------------------------------------------------------------------------

std::vector<std::vector<std::string>> Grid(const std::string& text) {
  // The outer index is the row and the inner one the column, so a mark given as COL,ROW is found
  // at grid[ROW][COL].
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(text)) rows.push_back(Words(line));
  return rows;
}

TEST_F(BatchProgram, MarksAreSetInOrderBeforeTheFirstStep) {
  // With 0 steps nothing evaporates, spreads or is dropped, so the file holds the marks exactly as
  // they were set.
  const TRun run = Run({"--steps", "0", "--seed", "1", "--marks-out", "m.txt", "--mark", "3,1=77",
                        "--mark", "57,57=2147483647", "--mark", "0,5=9", "--mark", "0,5=0"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto grid = Grid(ReadFile(work_ / "m.txt"));
  ASSERT_EQ(grid.size(), 58u);
  EXPECT_EQ(grid[1][3], "77");  // row 1, column 3
  // The mirrored cell still has the mark of the setup, which shows that column and row were not
  // swapped.
  EXPECT_EQ(grid[3][1], "1");
  EXPECT_EQ(grid[57][57], "2147483647");
  EXPECT_EQ(grid[5][0], "0");  // the later of two marks on one cell wins
  std::size_t ones = 0;
  for (const auto& row : grid) {
    for (const auto& value : row) ones += value == "1";
  }
  // Four marks fall on three different cells, as 0,5 is set twice. The other 3364 - 3 = 3361 cells
  // keep the 1 of the setup.
  EXPECT_EQ(ones, 58u * 58u - 3u);
}

TEST_F(BatchProgram, MarksCountInTheFirstDrawingPass) {
  // Mark 4 exceeds evapStep + 2 = 3 at the default rate: the first drawing pass counts it.
  const TRun run =
      Run({"--steps", "1", "--seed", "1", "--agents", "0", "--mark", "9,9=4", "--mark", "10,9=3"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Of the two marks 4 is above the limit and 3 is just on it, so one cell counts. There are no
  // agents to add marks of their own.
  EXPECT_EQ(Lines(run.out).at(1), "0,1");
}

// A panel and cell size, as command line text, with the grid they must give: the pixels divided by
// the cell size, rounded to the nearest whole number and to the even one at a half.
struct ShapeCase {
  const char* cellSize;
  const char* width;
  const char* height;
  std::size_t cols;
  std::size_t rows;
};

class MarksShape : public BatchProgram, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(MarksShape, OneLinePerRowOfSpaceSeparatedMarks) {
  const ShapeCase& p = GetParam();
  const TRun run = Run({"--cell-size", p.cellSize, "--width", p.width, "--height", p.height,
                        "--steps", "3", "--seed", "5", "--marks-out", "m.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadFile(work_ / "m.txt");
  const std::vector<std::string> lines = Lines(text);
  // Rows are lines and columns are words, so the shapes that are not square would show a swap of
  // the two.
  ASSERT_EQ(lines.size(), p.rows);
  EXPECT_TRUE(text.ends_with("\n"));
  for (const std::string& line : lines) {
    EXPECT_EQ(Words(line).size(), p.cols);
    // Single spaces and nothing else between the numbers.
    EXPECT_EQ(line.find("  "), std::string::npos);
    EXPECT_FALSE(line.starts_with(" ") || line.ends_with(" "));
    // No minus sign is among the allowed characters, so this also rules out negative marks.
    EXPECT_EQ(line.find_first_not_of("0123456789 "), std::string::npos) << line;
  }
}

// Two cases lie on a half: 404 / 8 = 50.5 gives 50, and for cell size 2 a width of 5 gives 2.5 and
// so 2, while a height of 3 gives 1.5 and so 2 as well. 404 / 3 = 134.7 goes up to 135 and 37 / 10
// = 3.7 to 4.
INSTANTIATE_TEST_SUITE_P(
    Table, MarksShape,
    ::testing::Values(ShapeCase{"7", "404", "404", 58, 58}, ShapeCase{"1", "404", "404", 404, 404},
                      ShapeCase{"3", "404", "404", 135, 135}, ShapeCase{"8", "404", "404", 50, 50},
                      ShapeCase{"10", "100", "37", 10, 4}, ShapeCase{"2", "5", "3", 2, 2}),
    [](const auto& info) {
      return testing_support::CaseName(std::string("cell") + info.param.cellSize + " " +
                                       info.param.width + "x" + info.param.height);
    });

// --- agents -----------------------------------------------------------------------------------

TEST_F(BatchProgram, AgentsOutHasOneLineInRangePerAgent) {
  const TRun run = Run({"--agents", "250", "--cell-size", "4", "--width", "120", "--height", "80",
                        "--steps", "25", "--seed", "11", "--agents-out", "a.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "a.txt"));
  ASSERT_EQ(lines.size(), 250u);
  for (const std::string& line : lines) {
    const std::vector<std::string> words = Words(line);
    ASSERT_EQ(words.size(), 3u) << line;
    // Joining the words with single spaces must give the line back, which rules out doubled,
    // leading or trailing blanks.
    EXPECT_EQ(line, words[0] + " " + words[1] + " " + words[2]);
    const int x = std::stoi(words[0]);
    const int y = std::stoi(words[1]);
    const int heading = std::stoi(words[2]);
    // 120 / 4 = 30 columns and 80 / 4 = 20 rows, so positions run to 29 and 19. The heading below
    // may be 360 as well as 0.
    EXPECT_TRUE(x >= 0 && x < 30) << line;
    EXPECT_TRUE(y >= 0 && y < 20) << line;
    EXPECT_TRUE(heading >= 0 && heading <= 360) << line;
  }
}

class NoAgents : public BatchProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoAgents, TheWorldRunsWithoutAgents) {
  const TRun run = Run({"--agents", GetParam(), "--steps", "10", "--seed", "1", "--agents-out",
                        "a.txt", "--png", "f.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 11u);
  EXPECT_EQ(ReadFile(work_ / "a.txt"), "");
  // No agent, no mark: every row counts 0, and no red shows.
  for (const std::string& row : Lines(run.out)) {
    if (row != "step,marked") {
      // The comma makes the count exactly 0; a plain ending in 0 would let 10 pass.
      EXPECT_TRUE(row.ends_with(",0")) << row;
    }
  }
  const TPngPicture png = ReadPng(ReadFile(work_ / "f.png"));
  ASSERT_EQ(png.error, "");
  EXPECT_FALSE(png.Contains(0xFF0000));
}

// A negative agent count is accepted and runs like 0, down to the smallest 32-bit number.
INSTANTIATE_TEST_SUITE_P(Table, NoAgents, ::testing::Values("0", "-5", "-2147483648"),
                         testing_support::ByCase());

// --- the picture ------------------------------------------------------------------------------

TEST_F(BatchProgram, PngAtSetupShowsTheStartingFieldAndTheAgents) {
  // Without a step no drawing pass has run, so the picture is what the setup alone left.
  const TRun run = Run({"--steps", "0", "--seed", "1", "--png", "f.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const TPngPicture png = ReadPng(ReadFile(work_ / "f.png"));
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.width, 404u);
  EXPECT_EQ(png.height, 404u);
  EXPECT_TRUE(png.Contains(0x030803));  // every cell at mark 1
  EXPECT_TRUE(png.Contains(0xFF0000));  // the agents' discs
  EXPECT_TRUE(png.Contains(0x808080));  // their rims
  EXPECT_TRUE(png.Contains(0x008000));  // their heading lines
  // Nothing else: no white shows through anywhere at the default cell size.
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < png.width; ++x) {
      const std::uint32_t c = png.At(x, y);
      ASSERT_TRUE(c == 0x030803 || c == 0xFF0000 || c == 0x808080 || c == 0x008000)
          << std::hex << c << " at " << std::dec << x << "," << y;
    }
  }
}

TEST_F(BatchProgram, PngSaysWhatItShows) {
  // Most options are set away from their defaults so that the texts show the values of this run.
  // The seed is above 2147483647 and would come out negative if written as a signed number.
  const TRun run = Run({"--steps", "12", "--seed", "4000000000", "--cell-size", "5", "--agents",
                        "9", "--evaporate", ".5", "--rule", "roulette", "--no-diffuse",
                        "--visibility", "0", "--png", "f.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const TPngPicture png = ReadPng(ReadFile(work_ / "f.png"));
  ASSERT_EQ(png.error, "");
  std::map<std::string, std::string> text(png.text.begin(), png.text.end());
  // The map keeps one entry per key, so a smaller size means a repeated key. This has to come
  // before the lookups below, as operator[] adds an empty entry for a key that is absent.
  EXPECT_EQ(text.size(), png.text.size()) << "a key written twice";
  EXPECT_EQ(text["Software"].rfind("trelvash-batch ", 0), 0u) << text["Software"];
  EXPECT_EQ(text["Seed"], "4000000000");
  EXPECT_EQ(text["Step count"], "12");
  EXPECT_EQ(text["Cell size"], "5");
  EXPECT_EQ(text["Agents"], "9");
  // Given as ".5" and written as "0.5": the text comes from the parsed value and not from the
  // argument.
  EXPECT_EQ(text["Evaporate rate"], "0.5");
  EXPECT_EQ(text["Sniff rule"], "roulette");
  EXPECT_EQ(text["Diffuse"], "off");
  EXPECT_EQ(text["Visibility threshold"], "0");
  // Not set on the command line, so the defaults are written out too.
  EXPECT_EQ(text["Angle threshold"], "45");
}

TEST_F(BatchProgram, PngHasThePanelSize) {
  struct Case {
    const char* cellSize;
    const char* width;
    const char* height;
  };
  // None of these panels is a whole number of cells both ways. At cell size 7, 150 pixels give 21
  // columns, or 147 pixels, and 90 give 13 rows, or 91; the picture must follow the panel in both
  // directions.
  for (const Case& c : {Case{"7", "150", "90"}, Case{"1", "33", "201"}, Case{"10", "6", "16"}}) {
    const TRun run = Run({"--cell-size", c.cellSize, "--width", c.width, "--height", c.height,
                          "--steps", "4", "--seed", "2", "--png", "f.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const TPngPicture png = ReadPng(ReadFile(work_ / "f.png"));
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(std::stoi(c.width)));
    EXPECT_EQ(png.height, static_cast<std::uint32_t>(std::stoi(c.height)));
  }
}

TEST_F(BatchProgram, PngAtCellSizeOneShowsMarksAsSinglePixels) {
  // One agent-free field with one strong mark; after one step the drawing pass paints it.
  const TRun run =
      Run({"--cell-size", "1", "--width", "20", "--height", "10", "--agents", "0", "--steps", "1",
           "--seed", "1", "--mark", "7,3=255", "--no-diffuse", "--png", "f.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const TPngPicture png = ReadPng(ReadFile(work_ / "f.png"));
  ASSERT_EQ(png.error, "");
  // At this cell size a pixel is a cell, so At(7, 3) is column 7, row 3. Without diffusion the
  // mark stays in its cell, and the neighbours checked below keep the colour of mark 1.
  EXPECT_EQ(png.At(7, 3), 0xFFFFFFu);
  EXPECT_EQ(png.At(6, 3), 0x030803u);
  EXPECT_EQ(png.At(8, 3), 0x030803u);
  EXPECT_EQ(png.At(7, 2), 0x030803u);
}

TEST_F(BatchProgram, ASuccessfulRunLeavesExactlyItsFiles) {
  const TRun run = Run({"--steps", "2", "--seed", "1", "--png", "f.png", "--marks-out", "m.txt",
                        "--agents-out", "a.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"a.txt", "f.png", "m.txt"}));
  // Written files get the ordinary permissions of a new file, not those of a private
  // temporary one.
  const auto perms = fs::status(work_ / "m.txt").permissions();
  // A mode such as 0644 has this bit and a private 0600 does not. The check needs a umask that
  // leaves reading to others, as the usual 022 does.
  EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);
}

TEST_F(BatchProgram, AnExistingFileIsReplaced) {
  // The old text is longer than the new one, so a file overwritten in place without being cut
  // would keep a tail of it. The stream is a temporary and is closed before the program starts.
  ASSERT_TRUE((std::ofstream(work_ / "m.txt") << "old contents\n").good());
  const TRun run = Run(
      {"--steps", "0", "--seed", "1", "--width", "14", "--height", "7", "--marks-out", "m.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  // 14 / 7 = 2 columns and 7 / 7 = 1 row, both still at the mark 1 of the setup; placing the
  // agents has not changed them.
  EXPECT_EQ(ReadFile(work_ / "m.txt"), "1 1\n");
}

}  // namespace
}  // namespace trelvash
