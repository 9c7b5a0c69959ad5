// trelvash-batch's moving pictures as a user gets them: the animated GIF of --gif and the PNG
// frames of --frames, each frame compared with the picture --png writes after the same number
// of steps in a run of its own; their errors; and memory that does not grow with the frames.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/batch/batch_program.h"
#include "tests/support/case_name.h"
#include "tests/support/gif_read.h"
#include "tests/support/png_read.h"

namespace trelvash {
namespace {

using testing_support::ReadGif;
using testing_support::ReadPng;
using testing_support::TGifMovie;
using testing_support::TPngPicture;

using TArgs = std::vector<std::string>;

TArgs Joined(TArgs a, const TArgs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// The steps whose frames a run of `steps` steps records at one frame every `every` steps.
std::vector<std::int64_t> FrameSteps(std::int64_t steps, std::int64_t every) {
  std::vector<std::int64_t> frames;
  for (std::int64_t s = 0; s <= steps; s += every) frames.push_back(s);
  if (frames.back() != steps) frames.push_back(steps);
  return frames;
}

std::string FrameName(std::int64_t step) {
  std::string number = std::to_string(step);
  if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
  return "frame-" + number + ".png";
}

class FramesProgram : public BatchProgram {
 protected:
  /// The PNG that --png writes after `steps` steps of `world`, as bytes.
  std::string PngAfter(const TArgs& world, std::int64_t steps) {
    const TRun run = Run(Joined(world, {"--steps", std::to_string(steps), "--png", "alone.png"}));
    EXPECT_EQ(run.status, 0) << run.err;
    std::string bytes = ReadFile(work_ / "alone.png");
    fs::remove(work_ / "alone.png");
    return bytes;
  }

  /// The names in a folder of the work folder.
  std::set<std::string> FolderFiles(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_ / folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

struct WorldCase {
  const char* name;
  TArgs world;  ///< everything but the steps and the outputs
  std::int32_t steps;
  std::int32_t every;
};

class FramesOfAWorld : public FramesProgram, public ::testing::WithParamInterface<WorldCase> {};

// Frame k of the GIF is, pixel for pixel, the picture --png writes after k * N steps (and
// the last frame that of the last step), and each PNG frame is that very file, byte for byte.
TEST_P(FramesOfAWorld, EachFrameIsThePngOfItsStep) {
  const WorldCase& c = GetParam();
  const TArgs outputs = {"--steps",  std::to_string(c.steps),
                         "--every",  std::to_string(c.every),
                         "--gif",    "g.gif",
                         "--frames", "d"};
  fs::create_directory(work_ / "d");
  const TRun run = Run(Joined(c.world, outputs));
  ASSERT_EQ(run.status, 0) << run.err;
  // The counts are those of a run without pictures: the frames change nothing.
  const TRun plain = Run(Joined(c.world, {"--steps", std::to_string(c.steps)}));
  EXPECT_EQ(run.out, plain.out);
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"d", "g.gif"}));

  const TGifMovie movie = ReadGif(ReadFile(work_ / "g.gif"));
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(movie.loopCount, 0);
  const std::vector<std::int64_t> steps = FrameSteps(c.steps, c.every);
  ASSERT_EQ(movie.frames.size(), steps.size());
  std::set<std::string> names;
  for (const std::int64_t s : steps) names.insert(FrameName(s));
  EXPECT_EQ(FolderFiles("d"), names);

  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::string png = PngAfter(c.world, steps[k]);
    EXPECT_TRUE(ReadFile(work_ / "d" / FrameName(steps[k])) == png) << FrameName(steps[k]);
    const TPngPicture picture = ReadPng(png);
    ASSERT_EQ(picture.error, "");
    ASSERT_EQ(movie.width, static_cast<std::int32_t>(picture.width));
    ASSERT_EQ(movie.height, static_cast<std::int32_t>(picture.height));
    EXPECT_EQ(movie.frames[k].delay, 4) << k;
    EXPECT_TRUE(movie.frames[k].pixels == picture.pixels) << "frame " << k << ", step " << steps[k];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, FramesOfAWorld,
    ::testing::Values(
        // agents drawn over their trails; 23 steps are no multiple of 5
        WorldCase{"CellSize7",
                  {"--seed", "11", "--cell-size", "7", "--width", "150", "--height", "120",
                   "--agents", "30"},
                  23,
                  5},
        WorldCase{"CellSize1RouletteNoDiffusion",
                  {"--seed", "12", "--cell-size", "1", "--width", "80", "--height", "60",
                   "--agents", "20", "--rule", "roulette", "--no-diffuse"},
                  20,
                  4},
        // a painted mark fading, the panel beyond the cells white, no agents
        WorldCase{"MarksWithoutAgents",
                  {"--seed", "13", "--cell-size", "3", "--width", "40", "--height", "31",
                   "--agents", "0", "--mark", "5,5=255", "--mark", "6,5=40", "--visibility", "0"},
                  7,
                  3},
        WorldCase{"EveryStep",
                  {"--seed", "14", "--cell-size", "7", "--width", "60", "--height", "60",
                   "--agents", "5"},
                  4,
                  1}),
    [](const ::testing::TestParamInfo<WorldCase>& info) { return info.param.name; });

TEST_F(FramesProgram, TheDelayIsRoundedToHundredthsAndTheCommentSaysWhatTheGifShows) {
  const TRun run = Run({"--seed", "5", "--width", "70", "--height", "70", "--agents", "3",
                        "--steps", "2", "--every", "1", "--delay", "125", "--gif", "g.gif"});
  ASSERT_EQ(run.status, 0) << run.err;
  const TGifMovie movie = ReadGif(ReadFile(work_ / "g.gif"));
  ASSERT_EQ(movie.error, "");
  ASSERT_EQ(movie.frames.size(), 3u);
  for (const auto& frame : movie.frames) EXPECT_EQ(frame.delay, 13);  // 125 ms: 12.5 up to 13
  ASSERT_EQ(movie.comments.size(), 1u);
  const std::string& comment = movie.comments[0];
  for (const char* line : {"Software: trelvash-batch ", "\nSeed: 5\n", "\nCell size: 7\n",
                           "\nAgents: 3\n", "\nSniff rule: hill\n", "\nSteps per frame: 1"}) {
    EXPECT_NE(comment.find(line), std::string::npos) << line << " in " << comment;
  }
  EXPECT_EQ(comment.find("Step count"), std::string::npos) << comment;
}

TEST_F(FramesProgram, FrameNamesHaveAsManyDigitsAsTheStepCount) {
  fs::create_directory(work_ / "d");
  const TRun run =
      Run({"--seed", "1", "--cell-size", "10", "--width", "20", "--height", "20", "--agents", "0",
           "--steps", "1234567", "--every", "1000000", "--frames", "d"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Seven digits for every name, so that the names sort in step order.
  EXPECT_EQ(FolderFiles("d"),
            (std::set<std::string>{"frame-0000000.png", "frame-1000000.png", "frame-1234567.png"}));
  const TPngPicture last = ReadPng(ReadFile(work_ / "d" / "frame-1234567.png"));
  ASSERT_EQ(last.error, "");
  bool stepCount = false;
  for (const auto& [key, value] : last.text) stepCount |= key == "Step count" && value == "1234567";
  EXPECT_TRUE(stepCount);
}

TEST_F(FramesProgram, AFolderWithOtherFilesGetsTheFramesAndKeepsThem) {
  fs::create_directory(work_ / "d");
  ASSERT_TRUE((std::ofstream(work_ / "d" / "notes.txt") << "mine\n").good());
  ASSERT_TRUE((std::ofstream(work_ / "d" / "frame-1.gif") << "mine\n").good());
  const TRun run = Run({"--seed", "1", "--width", "70", "--height", "70", "--steps", "2", "--every",
                        "2", "--frames", "d"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FolderFiles("d"), (std::set<std::string>{"notes.txt", "frame-1.gif", "frame-000000.png",
                                                     "frame-000002.png"}));
}

// --- a replayed session
// ----------------------------------------------------------------------------

/// One event line of a session file, and its step.
struct SessionEvent {
  std::int64_t step;
  bool params;  ///< a parameter change (else a mark)
  std::string line;
};

/// A session file of the format docs/session-format.md describes, cut at `end` steps: the
/// parameter changes of the steps before it and the marks set up to it (those set at `end`
/// itself were set before a step that was never run), as the window saves it at that step.
std::string SessionText(const std::vector<SessionEvent>& events, std::int64_t end) {
  std::string text =
      "{\"format\":\"trelvash-session\",\"version\":1}\n"
      "{\"type\":\"setup\",\"seed\":4242,\"cell_size\":5,\"agents\":25,"
      "\"agents_failed\":false,\"panel_width\":120,\"panel_height\":90}\n";
  for (const SessionEvent& e : events) {
    if (e.params ? e.step < end : e.step <= end) text += e.line + "\n";
  }
  return text + "{\"type\":\"end\",\"steps\":" + std::to_string(end) + "}\n";
}

std::string Params(std::int64_t step, const char* rule, bool diffuse) {
  return "{\"type\":\"params\",\"step\":" + std::to_string(step) +
         ",\"angle\":45,\"wiggle\":40,\"strength\":20,\"sniff\":10,\"visibility\":3,"
         "\"evaporate\":\"0.13\",\"rule\":\"" +
         rule + "\",\"diffuse\":" + (diffuse ? "true" : "false") + "}";
}

std::string Mark(const char* kind, std::int64_t step, int x, int y, int value) {
  return std::string("{\"type\":\"") + kind + "\",\"step\":" + std::to_string(step) +
         ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
         ",\"value\":" + std::to_string(value) + "}";
}

// The frames of a replayed session are those of the window's session saved at each frame's
// step: painted marks, erased cells (repainted at once, between two steps, even right at a
// frame's step and at the end) and parameter changes included.
TEST_F(FramesProgram, AReplayedSessionHasTheFramesOfItsSavedSteps) {
  constexpr std::int64_t kEnd = 13;
  constexpr std::int64_t kEvery = 4;
  const std::vector<SessionEvent> events = {
      {0, true, Params(0, "hill", true)},
      {0, false, Mark("paint", 0, 3, 4, 255)},
      {1, false, Mark("paint", 1, 10, 10, 255)},
      {4, false, Mark("erase", 4, 10, 10, 1)},  // at a frame's step
      {5, false, Mark("paint", 5, 6, 6, 255)},
      {6, true, Params(6, "roulette", false)},
      {8, false, Mark("erase", 8, 3, 4, 1)},  // at a frame's step
      {9, false, Mark("paint", 9, 20, 3, 255)},
      {13, false, Mark("erase", 13, 6, 6, 1)},  // after the last step
  };
  ASSERT_TRUE((std::ofstream(work_ / "s.jsonl") << SessionText(events, kEnd)).good());
  fs::create_directory(work_ / "d");
  const TRun run = Run({"--replay", "s.jsonl", "--every", std::to_string(kEvery), "--gif", "g.gif",
                        "--frames", "d", "--png", "last.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Run({"--replay", "s.jsonl"}).out);

  const TGifMovie movie = ReadGif(ReadFile(work_ / "g.gif"));
  ASSERT_EQ(movie.error, "");
  ASSERT_EQ(movie.comments.size(), 1u);
  EXPECT_NE(movie.comments[0].find("\nSession: s.jsonl"), std::string::npos) << movie.comments[0];
  const std::vector<std::int64_t> steps = FrameSteps(kEnd, kEvery);
  ASSERT_EQ(movie.frames.size(), steps.size());
  std::set<std::string> names;
  for (const std::int64_t s : steps) names.insert(FrameName(s));
  EXPECT_EQ(FolderFiles("d"), names);
  EXPECT_TRUE(ReadFile(work_ / "d" / FrameName(kEnd)) == ReadFile(work_ / "last.png"));

  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::string name = std::string("s").append(std::to_string(steps[k])).append(".jsonl");
    ASSERT_TRUE((std::ofstream(work_ / name) << SessionText(events, steps[k])).good());
    const TRun saved = Run({"--replay", name, "--png", "alone.png"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string png = ReadFile(work_ / "alone.png");
    EXPECT_TRUE(ReadFile(work_ / "d" / FrameName(steps[k])) == png) << FrameName(steps[k]);
    const TPngPicture picture = ReadPng(png);
    ASSERT_EQ(picture.error, "");
    EXPECT_TRUE(movie.frames[k].pixels == picture.pixels) << "frame " << k << ", step " << steps[k];
  }
  // The erase at step 8 shows in frame 2 (step 8) and the paint before it in frame 1.
  const auto at = [&](std::size_t k, int x, int y) {
    return movie.frames[k].pixels[static_cast<std::size_t>(y) * 120 + x];
  };
  EXPECT_NE(at(1, 3 * 5, 4 * 5), 0x030803u);
  EXPECT_EQ(at(2, 3 * 5, 4 * 5), 0x030803u);
}

TEST_F(FramesProgram, AReplayedSessionWithoutStepsHasOneFrame) {
  const std::vector<SessionEvent> events = {{0, false, Mark("erase", 0, 2, 2, 1)}};
  ASSERT_TRUE((std::ofstream(work_ / "s.jsonl") << SessionText(events, 0)).good());
  const TRun run = Run({"--replay", "s.jsonl", "--every", "3", "--gif", "g.gif"});
  ASSERT_EQ(run.status, 0) << run.err;
  const TGifMovie movie = ReadGif(ReadFile(work_ / "g.gif"));
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(movie.frames.size(), 1u);
}

// --- errors -------------------------------------------------------------------------------------

struct ErrorCase {
  TArgs args;
  const char* error;  ///< the whole line after "trelvash-batch: "
};

class FrameOptionErrors : public FramesProgram, public ::testing::WithParamInterface<ErrorCase> {};

// One line, status 2, nothing on standard output, and nothing written: not in the work folder,
// not in the frame folder.
TEST_P(FrameOptionErrors, OneLineAndNothingWritten) {
  fs::create_directory(work_ / "d");
  ASSERT_TRUE((std::ofstream(work_ / "plain") << "x").good());
  const TRun run = Run(Joined({"--seed", "1", "--steps", "3", "--png", "f.png"}, GetParam().args));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "trelvash-batch: " + std::string(GetParam().error) + "\n");
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"d", "plain"}));
  EXPECT_TRUE(FolderFiles("d").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameOptionErrors,
    ::testing::Values(
        ErrorCase{{"--gif", "g.gif", "--every", "0"}, "--every: '0' is out of range 1..2147483647"},
        ErrorCase{{"--frames", "d", "--every", "-3"},
                  "--every: '-3' is out of range 1..2147483647"},
        ErrorCase{{"--gif", "g.gif", "--every", "x"}, "--every: 'x' is not a decimal integer"},
        ErrorCase{{"--gif", "g.gif", "--every", "2", "--delay", "655351"},
                  "--delay: '655351' is out of range 0..655350"},
        ErrorCase{{"--gif", "g.gif", "--every", "2", "--delay", "-1"},
                  "--delay: '-1' is out of range 0..655350"},
        ErrorCase{{"--every", "5"}, "--every: needs --gif or --frames"},
        ErrorCase{{"--delay", "100", "--frames", "d", "--every", "2"}, "--delay: needs --gif"},
        ErrorCase{{"--gif", "g.gif"}, "--gif: needs --every N, the steps between frames"},
        ErrorCase{{"--frames", "d"}, "--frames: needs --every N, the steps between frames"},
        ErrorCase{{"--gif", "", "--every", "2"}, "--gif: '' is not a file name"},
        ErrorCase{{"--frames", "", "--every", "2"}, "--frames: '' is not a folder name"},
        ErrorCase{{"--gif", "g.gif", "--every", "2", "--cell-size", "10", "--width", "65536"},
                  "--gif: a GIF holds at most 65535 pixels a side, the panel is 65536 x 404"},
        ErrorCase{{"--gif", "missing/g.gif", "--every", "2"},
                  "--gif: cannot write 'missing/g.gif': No such file or directory"},
        ErrorCase{{"--gif", "d", "--every", "2"}, "--gif: cannot write 'd': Is a directory"},
        ErrorCase{{"--frames", "missing", "--every", "2"},
                  "--frames: cannot write into 'missing': No such file or directory"},
        ErrorCase{{"--frames", "plain", "--every", "2"},
                  "--frames: cannot write into 'plain': Not a directory"}),
    [](const auto& info) { return testing_support::CaseNameOf(info.param.args); });

TEST_F(FramesProgram, AFolderHoldingFramesIsRefusedAndLeftAsItIs) {
  fs::create_directory(work_ / "d");
  ASSERT_TRUE((std::ofstream(work_ / "d" / "frame-000005.png") << "old").good());
  const TRun run = Run({"--seed", "1", "--steps", "10", "--every", "5", "--frames", "d"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "trelvash-batch: --frames: 'd' holds frame files already ('frame-000005.png'); "
            "remove them or choose another folder\n");
  EXPECT_EQ(FolderFiles("d"), std::set<std::string>{"frame-000005.png"});
  EXPECT_EQ(ReadFile(work_ / "d" / "frame-000005.png"), "old");
}

// A write that fails during the run (here a file size limit, as a full disk does) stops it
// with one line, and every file of the run goes: the GIF, the frames written so far, the rest.
TEST_F(FramesProgram, AFailedWriteDuringTheRunLeavesNothing) {
  struct Case {
    TArgs outputs;
    const char* error;
  };
  // A frame of the default world takes about 5 KB at the start and more as trails form: the
  // first frames fit under the limit, later ones do not.
  for (const Case& c :
       {Case{{"--gif", "g.gif"}, "trelvash-batch: --gif: cannot write 'g.gif': File too large\n"},
        Case{{"--frames", "d"}, "File too large\n"}}) {
    fs::remove_all(work_);
    fs::create_directories(work_ / "d");
    const TRun run = Run(
        Joined({"--seed", "1", "--steps", "60", "--every", "1", "--marks-out", "m.txt"}, c.outputs),
        8000);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.error)) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(WorkFiles(), std::set<std::string>{"d"});
    EXPECT_TRUE(FolderFiles("d").empty());
  }
}

TEST_F(FramesProgram, AnInterruptedRunLeavesNoFrame) {
  fs::create_directory(work_ / "d");
  const pid_t pid = Start({"--steps", "2147483647", "--seed", "1", "--every", "1000", "--gif",
                           "g.gif", "--frames", "d"});
  // The first frame is written before the first step. Until it is finished the folder may
  // hold a file that comes and goes (its check that the folder takes files), so what is waited
  // for is a finished frame: it stays until the signal.
  const auto finishedFrame = [&] {
    const auto names = FolderFiles("d");
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return !name.starts_with("."); });
  };
  // A guard against a program that never gets there, not a measure of its speed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool started = false;
  while (!(started = finishedFrame()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(started);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(pid, SIGINT);
  const TRun run = Finish(pid);
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"d"});
  EXPECT_TRUE(FolderFiles("d").empty());
}

// The GIF is streamed: eight times the frames take no more memory. (Measured on the whole
// process, whose peak is its pictures and the frame buffers of the GIF.)
TEST_F(FramesProgram, AGifOfHundredsOfFramesTakesNoMoreMemoryThanAShortOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  const TArgs world = {"--seed",   "1",   "--cell-size", "2", "--width", "300",  "--height", "300",
                       "--agents", "400", "--every",     "1", "--gif",   "g.gif"};
  const TRun shortRun = Run(Joined(world, {"--steps", "100"}));
  ASSERT_EQ(shortRun.status, 0) << shortRun.err;
  const auto shortBytes = fs::file_size(work_ / "g.gif");
  const TRun longRun = Run(Joined(world, {"--steps", "800"}));
  ASSERT_EQ(longRun.status, 0) << longRun.err;
  const auto longBytes = fs::file_size(work_ / "g.gif");
  // The file grows with the frames (about 10 KB each), the process does not.
  EXPECT_GT(longBytes, shortBytes + 700 * 5000);
  EXPECT_LT(longRun.peakKib, shortRun.peakKib + 1024)
      << shortRun.peakKib << " KiB for 101 frames, " << longRun.peakKib << " KiB for 801";
}

}  // namespace
}  // namespace trelvash
