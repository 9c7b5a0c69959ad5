// The live world a front end drives: its parts attached in order, setups, steps and run
// parameters, marks painted and erased through the world (recorded, and repainted as the
// window repaints them), the files it writes (the picture, the session, the chart data) and
// its GIF recording. No window: these are the world's behaviours, whatever drives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "live/live_world.h"
#include "picture/gif_writer.h"
#include "platform/atomic_file.h"
#include "run/world_run.h"
#include "session/replay.h"
#include "session/session.h"
#include "tests/batch/run_batch_main.h"
#include "tests/support/case_name.h"
#include "tests/support/field_pixels.h"
#include "tests/support/files.h"
#include "tests/support/gif_read.h"
#include "tests/support/png_read.h"
#include "tests/support/scratch.h"

namespace trelvash::live {
namespace {

using testing_support::ComposedPixels;
using testing_support::FileNames;
using testing_support::ReadFile;
using testing_support::ReadGif;
using testing_support::ReadPng;
using testing_support::RunBatchMain;
using testing_support::TGifMovie;
using testing_support::TProgramRun;
using testing_support::TScratchTest;

/// A live world set up from a fixed seed on the window's 404 x 404 panel.
std::unique_ptr<TLiveWorld> SetUpLive(std::int32_t agents = 175, std::int32_t cellSize = 7,
                                      std::uint32_t seed = 12345) {
  // The seed is set before the setup because the setup builds the world from it. A caller may ask
  // for no agents, which leaves a field changed by nothing but its own marks and the test.
  auto live = std::make_unique<TLiveWorld>("a-test");
  live->SetSeed(seed);
  live->NewSetup(cellSize, agents, 404, 404);
  return live;
}

// Copies the marks out as one flat list, so a result taken earlier can still be compared after the
// world has stepped, been freed or been rebuilt.
std::vector<std::int32_t> MarksOf(const TWorld& world) {
  return {world.cells.marks.Data(), world.cells.marks.Data() + world.cells.marks.Size()};
}

// One line per agent, in the order the world holds them: two worlds with the same agents in
// another order compare as different. Cell and heading are what is compared.
std::string AgentsOf(const TWorld& world) {
  std::string text;
  for (const TAgent& a : world.agents) {
    text += std::to_string(a.cellX) + ' ' + std::to_string(a.cellY) + ' ' +
            std::to_string(a.heading) + '\n';
  }
  return text;
}

// Runs a stream writer into memory, so that its bytes can be compared with a saved file or with
// the output of the batch runner.
std::string Written(const std::function<void(std::ostream&)>& write) {
  std::ostringstream out;
  write(out);
  return out.str();
}

// --- its parts -----------------------------------------------------------------------------------

/// What a front end's observer attached to the live world finds at each observation point.
struct TFrontEnd : TWorldObserver {
  // The live world is held by reference and must outlive this observer; the observer in turn has
  // to stay alive until it is detached.
  explicit TFrontEnd(const TLiveWorld& live) : live(live) {}
  // At this point stepCount is still the zero-based number of the step being observed, so the
  // totals are one more. In the first step stepCount is 0, Steps() is 1 and the count is found at
  // index 0.
  void Observe(const TWorld& world, const RunParams&, std::int32_t markedCount) override {
    // The live world's own observers have seen this step already: the count is kept, the
    // session has counted the step, the picture shows the marks as the pass left them.
    countsKept.push_back(live.StepCounts().Steps() == world.stepCount + 1 &&
                         live.StepCounts().At(world.stepCount) == markedCount);
    sessionCounted.push_back(live.Recorder().Steps() == world.stepCount + 1);
    // Holds when the drawn mark of each cell equals the mark in the world. That needs a visibility
    // threshold of 0: with a higher one the picture may keep an older mark for a cell that changed
    // little.
    bool painted = true;
    for (std::int32_t y = 0; y < world.cellsY; ++y) {
      for (std::int32_t x = 0; x < world.cellsX; ++x) {
        const std::int32_t mark = world.cells.marks.At(x, y);
        if (live.Picture().DrawnMarks().At(x, y) != mark) painted = false;
      }
    }
    picturePainted.push_back(painted);
  }
  const TLiveWorld& live;
  // One entry per observed step. The results are collected and not checked on the spot, so that
  // their number also shows how often the observer was called.
  std::vector<bool> countsKept, sessionCounted, picturePainted;
};

TEST(LiveWorld, AFrontEndsObserverSeesEachStepAfterTheLiveWorldsOwn) {
  auto live = SetUpLive(40);
  TFrontEnd front(*live);
  live->Attach(front);
  RunParams params;
  params.visibilityThreshold = 0;  // every changed cell is repainted
  for (int i = 0; i < 20; ++i) live->DoStep(params);
  live->Detach(front);
  // A step after the detach must not reach the observer: a 21st entry would make the comparisons
  // with 20 entries below fail.
  live->DoStep(params);
  EXPECT_EQ(front.countsKept, std::vector<bool>(20, true));
  EXPECT_EQ(front.sessionCounted, std::vector<bool>(20, true));
  EXPECT_EQ(front.picturePainted, std::vector<bool>(20, true));
}

TEST(LiveWorld, SetupStepsAndParameters) {
  TLiveWorld live("a-test");
  EXPECT_FALSE(live.HasWorld());
  // A step without a world is no error: it returns 0 and is not counted.
  EXPECT_EQ(live.DoStep(), 0);  // nothing without a world
  EXPECT_EQ(live.StepCount(), 0);
  EXPECT_EQ(live.Seed(), std::nullopt);

  live.SetSeed(31337);
  live.NewSetup(5, 30, 300, 200);
  ASSERT_TRUE(live.HasWorld());
  // The grid is the panel divided by the cell size: 300 / 5 = 60 columns and 200 / 5 = 40 rows.
  EXPECT_EQ(live.World().cellsX, 60);
  EXPECT_EQ(live.World().cellsY, 40);
  EXPECT_EQ(live.World().agents.size(), 30u);
  EXPECT_EQ(live.Seed(), 31337u);
  EXPECT_EQ(live.Picture().Width(), 300);
  EXPECT_EQ(live.Picture().Height(), 200);

  // The steps run with the parameters set, and those of the latest step stay.
  RunParams params;
  params.diffuseOn = false;
  params.sniffRule = TSniffRule::RouletteWheel;
  // DoStep() without arguments runs with what was set here, while DoStep(params) also replaces
  // what is set, as the evaporation rate below shows.
  live.SetRunParams(params);
  live.DoStep();
  EXPECT_FALSE(live.RunParameters().diffuseOn);
  params.evaporateRate = 0.5L;
  live.DoStep(params);
  // 0.5 is exact in binary, so plain equality holds without a tolerance.
  EXPECT_TRUE(live.RunParameters().evaporateRate == 0.5L);
  EXPECT_EQ(live.StepCount(), 2);
  ASSERT_TRUE(live.Recorder().LastParams().has_value());
  EXPECT_TRUE(session::SameParams(*live.Recorder().LastParams(), params));

  // A parameter out of range is refused, before the step, and the old ones stay.
  RunParams bad = params;
  bad.markStrength = 101;
  // Both ways in check the parameters. The step count still being 2 shows that DoStep threw before
  // it changed the world.
  EXPECT_THROW(live.SetRunParams(bad), std::invalid_argument);
  EXPECT_THROW(live.DoStep(bad), std::invalid_argument);
  EXPECT_EQ(live.StepCount(), 2);
  EXPECT_EQ(live.RunParameters().markStrength, params.markStrength);

  // A setup that failed at its agents keeps its field and has no seed.
  EXPECT_THROW(live.NewSetup(
                   7, []() -> std::int32_t { throw std::runtime_error("no count"); }, 404, 404),
               std::runtime_error);
  // The agent count comes from a callback that is called once the field exists. When it throws,
  // the new field stays with no agents on it, and a session has been started for it.
  EXPECT_TRUE(live.HasWorld());
  EXPECT_TRUE(live.World().agents.empty());
  EXPECT_EQ(live.Seed(), std::nullopt);
  EXPECT_TRUE(live.Recorder().HasSession());

  // The release clears the world, the picture, the session and the step counts together, so none
  // of them goes on describing a world that is gone.
  live.FreeWorld();
  EXPECT_FALSE(live.HasWorld());
  EXPECT_TRUE(live.Picture().Empty());
  EXPECT_FALSE(live.Recorder().HasSession());
  EXPECT_EQ(live.StepCounts().Steps(), 0);
}

TEST(LiveWorld, TheSameSeedAndStepsGiveTheSameWorld) {
  auto first = SetUpLive(60, 7, 4711);
  auto second = SetUpLive(60, 7, 4711);
  // The two worlds step in turn, and the results are compared at each step, so the test ends at
  // the first step that differs. Random state shared between worlds would show here.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(first->DoStep(RunParams{}), second->DoStep(RunParams{}));
  EXPECT_EQ(MarksOf(first->World()), MarksOf(second->World()));
  EXPECT_EQ(AgentsOf(first->World()), AgentsOf(second->World()));
  EXPECT_EQ(ComposedPixels(first->Picture()), ComposedPixels(second->Picture()));
}

// --- marks -----------------------------------------------------------------------------------

struct TCellAtCase {
  const char* name;
  std::int32_t cellSize;
  // A pixel coordinate; the test uses it both as x and as y.
  std::int32_t x;
  std::optional<std::int32_t> column;  ///< none: outside the grid
};

class CellAt : public ::testing::TestWithParam<TCellAtCase> {};

TEST_P(CellAt, RoundsToTheNearestCornerAndRefusesWhatLiesOutside) {
  const TCellAtCase& c = GetParam();
  auto live = SetUpLive(0, c.cellSize);
  // An exact multiple of the cell size, so this coordinate needs no rounding and is row 3 at any
  // size. What remains under test is the rounding of c.x.
  const std::int32_t y = 3 * c.cellSize;
  const std::optional<TCellPos> cell = live->CellAt(c.x, y);
  if (c.column) {
    EXPECT_EQ(cell, (TCellPos{*c.column, 3}));
    // The panel is square, so the same limits hold for rows and columns and the swapped call must
    // give the mirrored cell.
    EXPECT_EQ(live->CellAt(y, c.x), (TCellPos{3, *c.column}));  // rows round alike
  } else {
    EXPECT_EQ(cell, std::nullopt);
    // One coordinate outside is enough for a refusal, even though the other names a valid row or
    // column.
    EXPECT_EQ(live->CellAt(y, c.x), std::nullopt);
  }
}

// The cell is the pixel divided by the size, rounded to nearest: 17 / 7 = 2.43 gives 2 and 18 / 7
// = 2.57 gives 3. Halves go to the even number: 12 / 8 = 1.5 and 20 / 8 = 2.5 both give 2.
// Rounding can also leave the grid: 396 / 8 = 49.5 gives 50, but a 404 pixel panel has columns 0
// to 49 at that size. In the same way -4 / 7 rounds to -1.
INSTANTIATE_TEST_SUITE_P(
    Pixels, CellAt,
    ::testing::Values(TCellAtCase{"size_7_x_17", 7, 17, 2}, TCellAtCase{"size_7_x_18", 7, 18, 3},
                      TCellAtCase{"size_7_x_24", 7, 24, 3}, TCellAtCase{"size_7_x_25", 7, 25, 4},
                      TCellAtCase{"size_8_x_4_half_to_even", 8, 4, 0},
                      TCellAtCase{"size_8_x_12_half_to_even", 8, 12, 2},
                      TCellAtCase{"size_8_x_20_half_to_even", 8, 20, 2},
                      TCellAtCase{"size_1_x_403", 1, 403, 403},
                      TCellAtCase{"size_7_x_minus_4", 7, -4, std::nullopt},
                      TCellAtCase{"size_8_x_396", 8, 396, std::nullopt},
                      TCellAtCase{"size_10_x_395", 10, 395, std::nullopt},
                      TCellAtCase{"size_1_far_off", 1, std::numeric_limits<std::int32_t>::min(),
                                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiveWorld, NoCellWithoutAWorld) {
  TLiveWorld live("a-test");
  EXPECT_EQ(live.CellAt(10, 10), std::nullopt);
  // CellAt answers with no cell, while Paint and Erase throw for a cell that does not exist. A
  // front end should therefore paint what CellAt returned, after checking that it returned
  // something.
  EXPECT_THROW(live.Paint({0, 0}), std::out_of_range);
  EXPECT_THROW(live.Erase({0, 0}), std::out_of_range);
}

TEST(LiveWorld, APaintedCellShowsAtTheNextStepAnErasedOneAtOnce) {
  // With no agents on the field, the marks differ from a fresh setup just where this test changes
  // them.
  auto live = SetUpLive(0);
  // A cell holding 40, painted with 40 by a pass under the threshold 3.
  live->World().cells.marks.At(5, 6) = 40;
  live->Picture().DrawCell(live->World(), 5, 6, 3);
  // Empties the dirty area, so that the checks below see what Paint and Erase add to it and
  // nothing from the setup or the cell drawn above.
  live->Picture().CellLayer().TakeDirty();

  live->Paint({3, 3});
  // The mark is in the world at once, but the picture still holds 1 for this cell and reports
  // nothing to repaint. It is the pass of the next step that draws it.
  EXPECT_EQ(live->World().cells[3][3].mark, 255);
  EXPECT_EQ(live->Picture().DrawnMarks().At(3, 3), 1);
  EXPECT_TRUE(live->Picture().CellLayer().Dirty().Empty());

  // Erasing writes the mark 1, not 0, and unlike painting it draws the cell itself. The picture
  // need not wait for a step.
  live->Erase({5, 6});
  EXPECT_EQ(live->World().cells[5][6].mark, 1);
  EXPECT_EQ(live->Picture().DrawnMarks().At(5, 6), 1);
  // Cell (5, 6) starts at pixel (35, 42) with cells of 7 pixels, so (37, 44) lies two pixels
  // inside it.
  EXPECT_EQ(live->Picture().CellLayer().Pixel(37, 44), TCell::MarkColor(1, 0));
  // The rectangle starts at 5 * 7 = 35 and 6 * 7 = 42. Its far edges are 8 further on, one more
  // than the cell size.
  EXPECT_EQ(live->Picture().CellLayer().TakeDirty(), (TRect{35, 42, 43, 50}));

  live->DoStep(RunParams{});
  EXPECT_EQ(live->Picture().DrawnMarks().At(3, 3), 255);
  EXPECT_EQ(live->Picture().CellLayer().Pixel(23, 23), clWhite);
  // Not repainted by the pass: it shows the mark it was last painted with.
  EXPECT_EQ(live->Picture().CellLayer().Pixel(37, 44), TCell::MarkColor(1, 0));

  // Both are in the session, at their step, with their values; a repeat is kept once.
  live->Paint({3, 3});
  // The second paint of the same cell in the same step adds no event, which is why four events are
  // expected and not five.
  live->Paint({3, 3});
  const auto& events = live->Recorder().Session().events;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::get<session::TMarkEvent>(events[0]),
            (session::TMarkEvent{0, TMarkKind::Paint, 3, 3, 255}));
  EXPECT_EQ(std::get<session::TMarkEvent>(events[1]),
            (session::TMarkEvent{0, TMarkKind::Erase, 5, 6, 1}));
  // The parameters become an event with the first step that runs under them, so this one stands
  // after the paint and the erase made before that step.
  EXPECT_TRUE(std::holds_alternative<session::TParamsEvent>(events[2]));
  // The first number is the count of steps done when the mark was made: 0 for the two marks above,
  // 1 here, after one step.
  EXPECT_EQ(std::get<session::TMarkEvent>(events[3]),
            (session::TMarkEvent{1, TMarkKind::Paint, 3, 3, 255}));
}

TEST(LiveWorld, ItsSessionReplaysToTheSameWorldAndPicture) {
  // Paints and erases between steps, before the first and after the last, replayed on a
  // bare world with a picture: the same marks, agents and pixels, erased cells included.
  auto live = SetUpLive(50, 5, 777);
  RunParams params;
  for (int step = 0; step < 300; ++step) {
    if (step % 17 == 0) {
      for (std::int32_t i = 0; i < 6; ++i) {
        // Spreads six cells over the field, with the rows kept below 60 on an 80 x 80 grid. At
        // step 17 with i = 1 this is column 17 + 11 = 28 and row 51 + 1 = 52. Of the six, i = 0
        // and i = 3 are erased and the others painted.
        const TCellPos cell{(step + 11 * i) % live->World().cellsX, (3 * step + i) % 60};
        if (i % 3 == 0) {
          live->Erase(cell);
        } else {
          live->Paint(cell);
        }
      }
    }
    // A change in mid-run, so the replay also has to switch parameters at the right step to end
    // with the same marks.
    if (step == 150) params.diffuseOn = false;
    live->DoStep(params);
  }
  // No step follows these two erases, so they reach the replayed world and picture only if the
  // replay also applies the events after the last step.
  live->Erase({0, 0});
  live->Erase({40, 40});

  TWorld again;
  TFieldPicture picture;
  // The picture is attached before the replay so that it follows the world from its setup on. Its
  // pixels depend on the order of passes and erases, not just on the final marks.
  again.Attach(picture);
  ASSERT_TRUE(session::Replay(live->Recorder().Session(), again));
  EXPECT_EQ(MarksOf(again), MarksOf(live->World()));
  EXPECT_EQ(AgentsOf(again), AgentsOf(live->World()));
  EXPECT_EQ(ComposedPixels(picture), ComposedPixels(live->Picture()));
}

TEST(LiveWorld, ALongRunAddsNoEvents) {
  auto live = SetUpLive(30);
  for (int i = 0; i < 10; ++i) live->DoStep(RunParams{});
  const std::size_t events = live->Recorder().EventCount();
  // The one event is the parameters of the first step. Steps with unchanged parameters add to the
  // step total and not to the events, so the event list does not grow with the length of a run.
  EXPECT_EQ(events, std::size_t{1});
  for (int i = 0; i < 20000; ++i) live->DoStep(RunParams{});
  EXPECT_EQ(live->Recorder().EventCount(), events);
  EXPECT_EQ(live->Recorder().Steps(), std::int64_t{20010});
}

// --- files -----------------------------------------------------------------------------------

class LiveFiles : public TScratchTest {};

TEST_F(LiveFiles, EachSaveWritesTheBytesOfItsWrite) {
  auto live = SetUpLive(175, 7, 12345);
  RunParams params;
  // This value must turn up again in the picture's text below, which shows that the text describes
  // the latest step and not the defaults.
  params.visibilityThreshold = 5;
  for (int i = 0; i < 60; ++i) live->DoStep(params);
  live->SavePicture(Path("field.png"));
  live->SaveSession(Path("s.jsonl"));
  live->SaveChartData(Path("counts.csv"));
  EXPECT_EQ(ReadFile(Path("field.png")),
            Written([&](std::ostream& out) { live->WritePicture(out); }));
  EXPECT_EQ(ReadFile(Path("s.jsonl")),
            Written([&](std::ostream& out) { live->WriteSession(out); }));
  EXPECT_EQ(ReadFile(Path("counts.csv")),
            Written([&](std::ostream& out) { live->WriteChartData(out); }));
  // The exact set of names also shows that no temporary file stays behind in the directory.
  EXPECT_EQ(Files(), (std::set<std::string>{"field.png", "s.jsonl", "counts.csv"}));

  // The picture is the composed layers, and says what it shows.
  const auto png = ReadPng(ReadFile(Path("field.png")));
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.pixels, ComposedPixels(live->Picture()));
  // Returns the first value stored under the key. A missing key gives a visible marker, so the
  // failure message tells a missing entry from an empty one.
  const auto chunk = [&](const std::string& key) {
    for (const auto& [k, v] : png.text) {
      if (k == key) return v;
    }
    return std::string("<none>");
  };
  // The name given to the constructor, followed by a space and more text that is left open here.
  EXPECT_TRUE(chunk("Software").starts_with("a-test "));
  EXPECT_EQ(chunk("Seed"), "12345");
  EXPECT_EQ(chunk("Step count"), "60");
  EXPECT_EQ(chunk("Cell size"), "7");
  EXPECT_EQ(chunk("Agents"), "175");
  EXPECT_EQ(chunk("Visibility threshold"), "5");

  // The session replays to the same world.
  std::istringstream in(ReadFile(Path("s.jsonl")));
  // Read from the saved file and not taken from the recorder, so the text format is part of what
  // is tested.
  const session::TSession saved = session::ReadSession(in, "s.jsonl");
  TWorld again;
  ASSERT_TRUE(session::Replay(saved, again));
  EXPECT_EQ(MarksOf(again), MarksOf(live->World()));
}

TEST_F(LiveFiles, ChartDataHoldsEveryStepPastTheChartsReset) {
  // 2500 steps: the window's chart was emptied at 999 and 1998, the data holds them all, row
  // for row what the batch runner prints for the same world.
  auto live = SetUpLive(60, 7, 4711);
  for (int i = 0; i < 2500; ++i) live->DoStep(RunParams{});
  live->SaveChartData(Path("counts.csv"));
  // The batch run is given no cell size, so its output matches only while its default is the 7
  // used above.
  const TProgramRun batch = RunBatchMain({"--seed", "4711", "--agents", "60", "--steps", "2500"});
  ASSERT_EQ(batch.status, 0);
  EXPECT_EQ(ReadFile(Path("counts.csv")), batch.out);
}

TEST_F(LiveFiles, ChartDataSaysWhenStepsWereDropped) {
  auto live = SetUpLive(20);
  live->KeepSteps(100, 16);
  // The new setup starts the step numbers at 0 again: the 250 steps are 0 to 249, and the last 100
  // of them are 150 to 249.
  live->NewSetup(7, 20, 404, 404);
  for (int i = 0; i < 250; ++i) live->DoStep(RunParams{});
  live->SaveChartData(Path("counts.csv"));
  const std::vector<std::string> lines = testing_support::Lines(ReadFile(Path("counts.csv")));
  // The note, the header and 100 rows. The note appears because steps were dropped; without
  // dropped steps the data starts with its header.
  ASSERT_EQ(lines.size(), std::size_t{102});
  EXPECT_EQ(lines.at(0), "# steps 0..149 are not kept (the window keeps the last 100 steps)");
  EXPECT_EQ(lines.at(1), "step,marked");
  EXPECT_TRUE(lines.at(2).starts_with("150,"));
  EXPECT_TRUE(lines.back().starts_with("249,"));
  EXPECT_THROW(live->KeepSteps(0), std::invalid_argument);
}

TEST_F(LiveFiles, NothingToSaveWithoutAWorldAndNothingWritten) {
  auto live = SetUpLive();
  live->FreeWorld();
  std::ostringstream out;
  // EXPECT_THROW checks the type but gives no access to the message, so the inner catch compares
  // the text and throws again for the outer check.
  EXPECT_THROW(
      {
        try {
          live->SavePicture(Path("p.png"));
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()),
                    "There is no picture to save: the last setup built no world");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(
      {
        try {
          live->SaveSession(Path("s.jsonl"));
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()),
                    "There is no session to save: the last setup failed on its cell size and "
                    "built no world");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(live->WritePicture(out), std::runtime_error);
  EXPECT_THROW(live->WriteSession(out), std::runtime_error);
  // The refusal comes before the first byte, so the stream stays empty and a caller is not left
  // with half a picture or session.
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(Files().empty());
  // The chart data of no steps is its header.
  live->SaveChartData(Path("counts.csv"));
  EXPECT_EQ(ReadFile(Path("counts.csv")), "step,marked\n");
}

TEST_F(LiveFiles, AnUnwritableTargetIsAFileErrorAndLeavesNothing) {
  auto live = SetUpLive();
  live->DoStep(RunParams{});
  // The directory does not exist, so the target cannot be created, whatever the rights of the user
  // running the test.
  const std::string target = Path("missing") + "/file";
  EXPECT_THROW(live->SavePicture(target), EFileError);
  EXPECT_THROW(live->SaveSession(target), EFileError);
  EXPECT_THROW(live->SaveChartData(target), EFileError);
  EXPECT_TRUE(Files().empty());
}

// --- recording a GIF ---------------------------------------------------------------------------

/// The file output, refusing any write that would make the file longer than `limit` bytes,
/// as a full disk does.
class TFullDiskOutput final : public TGifOutput {
 public:
  // The descriptor is handed on to the real file output, which does the writing as long as the
  // limit allows it.
  TFullDiskOutput(int fd, std::uint64_t limit) : file_(fd), limit_(limit) {}
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    // What counts is where the write would end, not how much was written so far, so earlier bytes
    // can still be overwritten when the disk is full. With a limit of 30000, 10 bytes at 29990
    // pass and 11 are refused. A refused write writes nothing at all.
    if (offset + size > limit_) return false;
    return file_.WriteAt(offset, data, size);
  }
  // Not limited, since cutting a file shorter needs no space on a full disk.
  bool Truncate(std::uint64_t size) override { return file_.Truncate(size); }
  // A fixed text, so that the test can look for it in the message of the error thrown from the
  // step.
  std::string Error() const override { return "No space left on device"; }

 private:
  TGifFileOutput file_;
  std::uint64_t limit_;
};

class LiveGif : public TScratchTest {};

TEST_F(LiveGif, FramesOfWhatThePictureShowsUntilStopped) {
  auto live = SetUpLive();
  EXPECT_EQ(live->GifEvery(), TLiveWorld::kGifEvery);
  live->SetGifEvery(3);
  live->StartGifRecording(Path("field.gif"));
  ASSERT_NE(live->GifRecording(), nullptr);
  // Starting the recording takes a frame at once, so the picture before any step is the first one
  // expected.
  std::vector<std::vector<std::uint32_t>> shown = {ComposedPixels(live->Picture())};
  for (int step = 1; step <= 7; ++step) {
    live->DoStep(RunParams{});
    if (step == 4) live->Erase({10, 10});  // shows from the next frame on
    // With a frame every 3 steps, pictures are kept after steps 3 and 6. Step 7 gives none, and
    // stopping adds none.
    if (step % 3 == 0) shown.push_back(ComposedPixels(live->Picture()));
  }
  live->StopGifRecording();
  EXPECT_EQ(live->GifRecording(), nullptr);
  // Read after the stop, when the file must be complete; the step that follows must leave it as it
  // is.
  const std::string bytes = ReadFile(Path("field.gif"));
  live->DoStep(RunParams{});
  EXPECT_EQ(ReadFile(Path("field.gif")), bytes);
  const TGifMovie movie = ReadGif(bytes);
  ASSERT_EQ(movie.error, "");
  // This must hold before the loop, which indexes both lists with the same number.
  ASSERT_EQ(movie.frames.size(), shown.size());  // steps 0, 3 and 6
  for (std::size_t k = 0; k < shown.size(); ++k) {
    EXPECT_EQ(movie.frames[k].pixels, shown[k]) << "frame " << k;
    // A GIF stores its delays in hundredths of a second, so the milliseconds are divided by 10.
    EXPECT_EQ(movie.frames[k].delay, TLiveWorld::kGifDelayMs / 10);
  }
  EXPECT_THROW(live->SetGifEvery(0), std::invalid_argument);
}

TEST_F(LiveGif, ANewSetupOrTheReleaseEndsTheRecording) {
  auto live = SetUpLive(20);
  live->SetGifEvery(3);
  live->StartGifRecording(Path("setup.gif"));
  for (int i = 0; i < 7; ++i) live->DoStep(RunParams{});
  // No stop is called here: the setup itself has to finish the file, or the frames of the new
  // world would follow those of the old one.
  live->NewSetup(7, 20, 404, 404);
  EXPECT_EQ(live->GifRecording(), nullptr);
  const std::string bytes = ReadFile(Path("setup.gif"));
  for (int i = 0; i < 7; ++i) live->DoStep(RunParams{});
  EXPECT_EQ(ReadFile(Path("setup.gif")), bytes);
  const TGifMovie movie = ReadGif(bytes);
  ASSERT_EQ(movie.error, "");
  EXPECT_EQ(movie.frames.size(), std::size_t{3});  // steps 0, 3 and 6

  live->StartGifRecording(Path("release.gif"));
  live->FreeWorld();
  EXPECT_EQ(live->GifRecording(), nullptr);
  // No step ran in this recording, so its single frame is the one taken at the start. The release
  // must still leave a readable file.
  EXPECT_EQ(ReadGif(ReadFile(Path("release.gif"))).frames.size(), std::size_t{1});
  // Without a picture there is nothing to record, and no file is made.
  EXPECT_THROW(live->CheckGifPicture(), std::runtime_error);
  EXPECT_THROW(live->StartGifRecording(Path("none.gif")), std::runtime_error);
  EXPECT_EQ(Files(), (std::set<std::string>{"setup.gif", "release.gif"}));
}

TEST_F(LiveGif, AFailedFrameEndsTheRecordingAfterItsStep) {
  auto live = SetUpLive();
  live->SetGifEvery(2);
  // The factory is set before the recording starts, because it is called with the descriptor of
  // the file being recorded.
  live->SetGifOutput([](int fd) { return std::make_unique<TFullDiskOutput>(fd, 30000); });
  live->StartGifRecording(Path("field.gif"));
  int steps = 0;
  bool failed = false;
  // The bound on the steps keeps the test from running on if the limit is never reached; the
  // assertion below then reports it.
  while (!failed && steps < 200) {
    try {
      live->DoStep(RunParams{});
    } catch (const EFileError& e) {
      failed = true;
      EXPECT_TRUE(std::string(e.what()).starts_with("Cannot write '" + Path("field.gif") +
                                                    "': No space left on device; "))
          << e.what();
    }
    // Outside the try, so the step that threw is counted too. That is what makes the total equal
    // to StepCount() below.
    ++steps;
  }
  ASSERT_TRUE(failed) << "the disk never filled";
  // The failing step ran; the recording is over and its file a GIF of the frames before.
  EXPECT_EQ(live->StepCount(), steps);
  EXPECT_EQ(live->GifRecording(), nullptr);
  const TGifMovie movie = ReadGif(ReadFile(Path("field.gif")));
  ASSERT_EQ(movie.error, "");
  // The limit leaves room for the frame at the start and at least one more, so the failure hits a
  // recording already under way.
  EXPECT_GE(movie.frames.size(), std::size_t{2});
  // With the recording over, a further step runs without trying to write again, so the error is
  // thrown once and the world goes on.
  live->DoStep(RunParams{});
  EXPECT_EQ(live->StepCount(), steps + 1);
}

TEST_F(LiveGif, RecordingChangesNothingInTheRun) {
  auto recorded = SetUpLive();
  auto plain = SetUpLive();
  recorded->SetGifEvery(1);
  recorded->StartGifRecording(Path("field.gif"));
  for (int i = 0; i < 40; ++i) {
    recorded->DoStep(RunParams{});
    plain->DoStep(RunParams{});
  }
  ASSERT_NE(recorded->GifRecording(), nullptr);
  // One frame at the start and one for each of the 40 steps. The count also shows that the
  // recording was still running at the end, so the comparison is not with a run that stopped
  // recording early.
  EXPECT_EQ(recorded->GifRecording()->Frames(), 41);
  EXPECT_EQ(MarksOf(recorded->World()), MarksOf(plain->World()));
  EXPECT_EQ(AgentsOf(recorded->World()), AgentsOf(plain->World()));
  EXPECT_EQ(ComposedPixels(recorded->Picture()), ComposedPixels(plain->Picture()));
  // Compares the random state itself: an extra draw made by the recording would show here even if
  // marks and agents still agreed. Next() advances both generators, so it comes last.
  EXPECT_EQ(recorded->World().random.Next(), plain->World().random.Next());
}

}  // namespace
}  // namespace trelvash::live

namespace trelvash::live {
namespace {

// --- a seed of one's choosing ----------------------------------------------------------------

struct TSeedCase {
  const char* name;
  const char* text;
  std::optional<std::uint32_t> seed;  ///< empty: refused
};

class SeedText : public ::testing::TestWithParam<TSeedCase> {};

TEST_P(SeedText, ReadsAWholeNumberInRangeAndRefusesTheRest) {
  const TSeedCase& c = GetParam();
  if (c.seed) {
    EXPECT_EQ(TLiveWorld::ParseSeed(c.text), *c.seed);
  } else {
    try {
      TLiveWorld::ParseSeed(c.text);
      // Reached when no exception was thrown. FAIL records the failure and returns; it throws
      // nothing that the catch below could take for a refusal.
      FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
      // The message must name the accepted range, because the user who typed the text is the one
      // who needs it.
      EXPECT_NE(std::string(e.what()).find("0 to 4294967295"), std::string::npos) << e.what();
    }
  }
}

// The range is that of 32 unsigned bits: 4294967295 is 2^32 - 1 and the next number is refused,
// not wrapped to 0. The 23-digit number does not fit in 64 bits either, so an overflow while
// reading must also end in a refusal. Blanks are accepted around the number but not inside it, and
// leading zeros do not make it octal.
INSTANTIATE_TEST_SUITE_P(
    Table, SeedText,
    ::testing::Values(
        TSeedCase{"zero", "0", 0u}, TSeedCase{"largest", "4294967295", 4294967295u},
        TSeedCase{"spaces_around", "  42\t", 42u}, TSeedCase{"leading_zeros", "0007", 7u},
        TSeedCase{"one_past_the_largest", "4294967296", std::nullopt},
        TSeedCase{"far_too_large", "99999999999999999999999", std::nullopt},
        TSeedCase{"negative", "-1", std::nullopt}, TSeedCase{"plus_sign", "+3", std::nullopt},
        TSeedCase{"fraction", "1.5", std::nullopt}, TSeedCase{"hex", "0x10", std::nullopt},
        TSeedCase{"space_inside", "1 2", std::nullopt}, TSeedCase{"empty", "", std::nullopt},
        TSeedCase{"only_spaces", "   ", std::nullopt}, TSeedCase{"letters", "seed", std::nullopt}),
    testing_support::ByCase());

struct TSeedRunCase {
  const char* name;
  std::uint32_t seed;
  std::int32_t cellSize;
  std::int32_t agents;
  std::int32_t steps;
};

class SeedRun : public ::testing::TestWithParam<TSeedRunCase> {};

TEST_P(SeedRun, IsTheBatchRunnersRunWithThatSeed) {
  const TSeedRunCase& c = GetParam();
  TLiveWorld live("a-test");
  // A world from the clock first: the seed is the one typed, not what came before.
  live.NewSetup(c.cellSize, c.agents, 404, 404);
  // The agent count is passed as a callback, as for the setup that fails at its agents.
  live.NewSetupWithSeed(
      c.seed, c.cellSize, [&] { return c.agents; }, 404, 404);
  for (std::int32_t i = 0; i < c.steps; ++i) live.DoStep(RunParams{});

  // The same world built without the live world: the batch runner's own setup and step functions,
  // with the cell size and the agents as the values set.
  run::TRunDescription description;
  description.cellSize = c.cellSize;
  description.agents = c.agents;
  TWorld batch;
  run::SetUpWorld(description, c.seed, batch);
  run::RunSteps(batch, c.steps, RunParams{});
  EXPECT_EQ(live.Seed(), std::optional<std::uint32_t>(c.seed));
  EXPECT_EQ(MarksOf(live.World()), MarksOf(batch));
  EXPECT_EQ(AgentsOf(live.World()), AgentsOf(batch));

  // The chart's data is what trelvash-batch --seed prints for the same options.
  const TProgramRun printed = RunBatchMain(
      {"--seed", std::to_string(c.seed), "--steps", std::to_string(c.steps), "--cell-size",
       std::to_string(c.cellSize), "--agents", std::to_string(c.agents)});
  ASSERT_EQ(printed.status, 0) << printed.err;
  // The row for each step must agree, which is stricter than the comparison of the final marks
  // above.
  EXPECT_EQ(Written([&](std::ostream& out) { live.WriteChartData(out); }), printed.out);

  // The setups after it take a clock seed again.
  EXPECT_FALSE(live.World().seed.has_value());
}

// Zero is a seed like any other and must not be taken for no seed, and the largest value must
// survive both the call and its way through the command line text. At cell size 1 the field is 404
// x 404, which is 163216 cells.
INSTANTIATE_TEST_SUITE_P(Table, SeedRun,
                         ::testing::Values(TSeedRunCase{"default_world", 7, 7, 175, 400},
                                           TSeedRunCase{"seed_zero", 0, 7, 175, 200},
                                           TSeedRunCase{"largest_seed", 4294967295u, 3, 60, 200},
                                           TSeedRunCase{"cell_size_1", 99, 1, 175, 30}),
                         testing_support::ByCase());

TEST(LiveWorld, ASetupWithASeedThatFailsKeepsTheSeedsThatFollow) {
  TLiveWorld live("a-test");
  // This seed belongs to the setups that follow. The seed 9 below is meant for a single setup.
  live.SetSeed(5);
  EXPECT_THROW(
      live.NewSetupWithSeed(
          9, 7, []() -> std::int32_t { throw std::invalid_argument("no count"); }, 404, 404),
      std::invalid_argument);
  // The 5 is back even though the setup threw, so the one-time seed has to be taken away on the
  // failure path too. World().seed is the seed for later setups, while Seed() tells the one the
  // present world was built from.
  EXPECT_EQ(live.World().seed, std::optional<std::uint32_t>(5));
}

// --- opening a session -------------------------------------------------------------------------

/// A live world run with paints, erases and parameter changes, as a user would.
std::unique_ptr<TLiveWorld> BusyLive(std::int32_t steps) {
  // Cells of 5 pixels give 404 / 5 = 80 columns and rows, which is why the coordinates below are
  // taken modulo 80.
  auto live = SetUpLive(60, 5, 4242);
  RunParams params;
  for (int step = 0; step < steps; ++step) {
    if (step % 23 == 0) {
      // At step 0 the paint and the erase hit the same cell (0, 0), so their order matters. At
      // step 23 the paint goes to (1, 69) and the erase to (35, 13).
      live->Paint({(step * 7) % 80, (step * 3) % 80});
      live->Erase({(step * 5) % 80, (step * 11) % 80});
    }
    // These changes happen only in runs long enough to reach them: a run of 120 steps has the new
    // evaporation rate but neither of the other two.
    if (step == 100) params.evaporateRate = 0.21L;
    if (step == 200) params.sniffRule = TSniffRule::RouletteWheel;
    if (step == 250) params.visibilityThreshold = 40;
    live->DoStep(params);
  }
  // An erase with no step after it, so a saved session ends with an event that a reader must not
  // drop. It is also what a run of 0 steps contains.
  live->Erase({1, 1});
  return live;
}

class LiveOpen : public TScratchTest {};

TEST_F(LiveOpen, RebuildsTheWorldAsTheSessionEndsAndGoesOnRecording) {
  // The lengths cover a session with no step, one with a single step, one that ends just before
  // the chart's reset at 999 and one that goes past it.
  for (const std::int32_t steps : {0, 1, 998, 1500}) {
    SCOPED_TRACE(steps);
    auto saved = BusyLive(steps);
    const std::string sessionText = Written([&](std::ostream& out) { saved->WriteSession(out); });
    const std::string path = Path("session.jsonl");
    saved->SaveSession(path);

    // Opened over another world, whose seed the later setups keep.
    auto opened = SetUpLive(175, 7, 1);
    // Later setups are to take a clock seed. The session has a seed of its own, and the check of
    // World().seed below shows that opening it does not leave that seed behind for them.
    opened->SetSeed(std::nullopt);
    for (int i = 0; i < 10; ++i) opened->DoStep();
    opened->OpenSessionFile(path);
    EXPECT_EQ(opened->StepCount(), saved->StepCount());
    EXPECT_EQ(MarksOf(opened->World()), MarksOf(saved->World()));
    EXPECT_EQ(AgentsOf(opened->World()), AgentsOf(saved->World()));
    EXPECT_EQ(ComposedPixels(opened->Picture()), ComposedPixels(saved->Picture()));
    // Seed() tells of the present world, so it is now the session's 4242 and not the 1 of the
    // world that was replaced.
    EXPECT_EQ(opened->Seed(), saved->Seed());
    EXPECT_FALSE(opened->World().seed.has_value());
    EXPECT_EQ(Written([&](std::ostream& out) { opened->WriteChartData(out); }),
              Written([&](std::ostream& out) { saved->WriteChartData(out); }));
    EXPECT_EQ(Written([&](std::ostream& out) { opened->WritePicture(out); }),
              Written([&](std::ostream& out) { saved->WritePicture(out); }));
    // Opening records the session anew while it rebuilds the world, and the new recording must
    // match the old text byte for byte.
    EXPECT_EQ(Written([&](std::ostream& out) { opened->WriteSession(out); }), sessionText);
    EXPECT_TRUE(session::SameParams(opened->RunParameters(), saved->RunParameters()));

    // Both go on alike, and the session keeps the whole history.
    for (int i = 0; i < 50; ++i) {
      // No parameters are passed, so both worlds run with those they hold. The runs stay equal
      // only if opening also took over the parameters of the session's last step.
      saved->DoStep();
      opened->DoStep();
    }
    saved->Paint({2, 2});
    opened->Paint({2, 2});
    EXPECT_EQ(MarksOf(opened->World()), MarksOf(saved->World()));
    EXPECT_EQ(Written([&](std::ostream& out) { opened->WriteSession(out); }),
              Written([&](std::ostream& out) { saved->WriteSession(out); }));
  }
}

TEST_F(LiveOpen, TheWorldIsThatOfTheBatchRunnersReplay) {
  auto saved = BusyLive(700);
  const std::string path = Path("session.jsonl");
  saved->SaveSession(path);
  // Opened without any setup before it, so a session alone is enough to build a world and its
  // picture.
  TLiveWorld opened("a-test");
  opened.OpenSessionFile(path);
  const std::string marks = Path("marks.txt");
  const TProgramRun replay = RunBatchMain({"--replay", path, "--marks-out", marks});
  ASSERT_EQ(replay.status, 0) << replay.err;
  // Replaying in the batch runner prints the same counts as the chart data of the opened world, so
  // both read the session file alike.
  EXPECT_EQ(Written([&](std::ostream& out) { opened.WriteChartData(out); }), replay.out);
  const std::string batchPng = Path("batch.png");
  ASSERT_EQ(RunBatchMain({"--replay", path, "--png", batchPng}).status, 0);
  opened.SavePicture(Path("window.png"));
  EXPECT_EQ(ReadPng(batchPng).pixels, ReadPng(Path("window.png")).pixels);
}

struct TDamageCase {
  const char* name;
  // Takes the whole session text and returns it damaged.
  std::function<std::string(std::string)> damage;
  const char* line;  ///< the line the message names
};

// The parameter comes in through WithParamInterface because the scratch fixture is already a test
// class; TestWithParam would bring in a second Test base.
class DamagedSession : public TScratchTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(DamagedSession, IsRefusedNamingItsLineAndTheWorldStays) {
  auto saved = BusyLive(120);
  std::string text = Written([&](std::ostream& out) { saved->WriteSession(out); });
  const std::string path = Path("damaged.jsonl");
  {
    // The inner block closes the stream, so the text is fully on disk before the session is
    // opened.
    std::ofstream out(path, std::ios::binary);
    out << GetParam().damage(text);
  }
  auto live = SetUpLive(175, 7, 31);
  for (int i = 0; i < 40; ++i) live->DoStep();
  // Painted after the last step, so the mark is in the world and the session but not yet drawn. If
  // a refused open repainted the picture, the comparison of pixels could show it.
  live->Paint({3, 4});
  const auto marks = MarksOf(live->World());
  const auto pixels = ComposedPixels(live->Picture());
  const std::string session = Written([&](std::ostream& out) { live->WriteSession(out); });
  try {
    live->OpenSessionFile(path);
    FAIL() << "opened";
  } catch (const session::ESessionError& e) {
    EXPECT_NE(std::string(e.what()).find(path + ":" + GetParam().line + ":"), std::string::npos)
        << e.what();
  }
  // The session is read and checked before the present world is given up, so a refusal leaves
  // steps, marks, picture and recording untouched.
  EXPECT_EQ(live->StepCount(), 40);
  EXPECT_EQ(MarksOf(live->World()), marks);
  EXPECT_EQ(ComposedPixels(live->Picture()), pixels);
  EXPECT_EQ(Written([&](std::ostream& out) { live->WriteSession(out); }), session);
}

// Returns the first lines with their line ends; 0 lines give an empty text. The text must hold at
// least that many line ends, because find returns npos when there are none left, and npos + 1 is
// 0, which starts the search over.
std::string CutAfterLine(const std::string& text, int lines) {
  std::size_t at = 0;
  for (int i = 0; i < lines; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSession,
    ::testing::Values(
        TDamageCase{"not_json_on_line_3",
                    [](std::string t) {
                      const std::size_t second = t.find('\n', t.find('\n') + 1);
                      return t.insert(second + 1, "{oops\n");
                    },
                    "3"},
        TDamageCase{"cut_short", [](std::string t) { return CutAfterLine(t, 4); }, "5"},
        TDamageCase{"foreign_first_line",
                    [](std::string t) { return "{\"format\":\"other\"}\n" + t; }, "1"}),
    testing_support::ByCase());

TEST_F(LiveOpen, AMissingFileIsAFileErrorAndTheWorldStays) {
  auto live = SetUpLive();
  live->DoStep();
  // A file that cannot be read is an EFileError, while a file that was read but is damaged is an
  // ESessionError that names its line.
  EXPECT_THROW(live->OpenSessionFile(Path("missing.jsonl")), EFileError);
  EXPECT_EQ(live->StepCount(), 1);
}

}  // namespace
}  // namespace trelvash::live
