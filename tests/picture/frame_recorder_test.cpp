// Frames every N steps: which steps they show, that frame k is the picture after k * N
// steps, and that recording changes nothing in the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "model/world.h"
#include "picture/field_picture.h"
#include "picture/frame_recorder.h"
#include "picture/gif_writer.h"
#include "tests/support/case_name.h"
#include "tests/support/field_pixels.h"

namespace trelvash {
namespace {

using testing_support::ComposedPixels;

constexpr std::uint32_t kSeed = 97531;

/// A world with its picture, set up from kSeed.
struct PicturedWorld {
  PicturedWorld(std::int32_t cellSize, std::int32_t agents, std::int32_t side) {
    world.Attach(picture);
    world.seed = kSeed;
    world.NewSetup(cellSize, agents, side, side);
  }
  TWorld world;
  TFieldPicture picture;
};

struct PaceCase {
  std::int32_t every;
  std::int32_t steps;
  std::vector<std::int64_t> frames;  ///< the steps the frames show
};

class RecorderPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(RecorderPace, AFrameAtTheStartEveryNStepsAndOfTheLastStep) {
  const PaceCase& c = GetParam();
  PicturedWorld w(7, 3, 70);
  std::vector<std::int64_t> taken;
  TFrameRecorder recorder(w.picture, c.every, [&](const TFieldPicture&, std::int64_t steps) {
    taken.push_back(steps);
  });
  w.world.Attach(recorder);
  recorder.Start(w.world.stepCount);
  for (std::int32_t s = 0; s < c.steps; ++s) {
    w.world.DoStep(RunParams{});
    recorder.TakeDueFrame();
  }
  recorder.Finish();
  recorder.Finish();  // twice changes nothing
  EXPECT_EQ(taken, c.frames);
  EXPECT_EQ(recorder.Frames(), static_cast<std::int64_t>(c.frames.size()));
  EXPECT_EQ(recorder.LatestSteps(), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderPace,
                         ::testing::Values(PaceCase{1, 3, {0, 1, 2, 3}},
                                           PaceCase{5, 23, {0, 5, 10, 15, 20, 23}},
                                           PaceCase{5, 20, {0, 5, 10, 15, 20}},
                                           PaceCase{10, 0, {0}}, PaceCase{7, 3, {0, 3}},
                                           PaceCase{2147483647, 4, {0, 4}}),
                         [](const auto& info) {
                           return "every" + std::to_string(info.param.every) + "_steps" +
                                  std::to_string(info.param.steps);
                         });

struct SameCase {
  std::int32_t cellSize;
  std::int32_t agents;
  std::int32_t side;
  std::int32_t every;
  std::int32_t steps;
};

class RecorderFrames : public ::testing::TestWithParam<SameCase> {};

// Frame k is exactly the picture of the same world after k * N steps, taken by itself: what
// the window shows then and --png writes.
TEST_P(RecorderFrames, FrameKIsThePictureAfterKTimesNSteps) {
  const SameCase c = GetParam();
  PicturedWorld recorded(c.cellSize, c.agents, c.side);
  std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> frames;
  TFrameRecorder recorder(recorded.picture, c.every,
                          [&](const TFieldPicture& picture, std::int64_t steps) {
                            frames.emplace_back(steps, ComposedPixels(picture));
                          });
  recorded.world.Attach(recorder);
  recorder.Start(0);
  for (std::int32_t s = 0; s < c.steps; ++s) {
    recorded.world.DoStep(RunParams{});
    recorder.TakeDueFrame();
  }
  recorder.Finish();
  ASSERT_FALSE(frames.empty());
  for (const auto& [steps, pixels] : frames) {
    PicturedWorld alone(c.cellSize, c.agents, c.side);
    for (std::int64_t s = 0; s < steps; ++s) alone.world.DoStep(RunParams{});
    EXPECT_TRUE(ComposedPixels(alone.picture) == pixels) << "the frame of step " << steps;
  }
  // And the frames differ from each other: the test would not see a stale picture otherwise.
  EXPECT_NE(frames.front().second, frames.back().second);
}

INSTANTIATE_TEST_SUITE_P(Worlds, RecorderFrames,
                         ::testing::Values(SameCase{7, 20, 140, 4, 18}, SameCase{1, 15, 60, 3, 10},
                                           SameCase{3, 8, 45, 1, 5}),
                         [](const auto& info) {
                           return "CellSize" + std::to_string(info.param.cellSize);
                         });

// A run with a picture, a recorder and a GIF behind it has the same marks, agents and draws
// as one that nobody watches.
TEST(FrameRecorder, RecordingChangesNothingInTheRun) {
  PicturedWorld watched(5, 25, 120);
  class TNullOutput final : public TGifOutput {
   public:
    bool WriteAt(std::uint64_t, const std::uint8_t*, std::size_t) override { return true; }
    bool Truncate(std::uint64_t) override { return true; }
    std::string Error() const override { return {}; }
  } output;
  TGifWriter gif(output, 120, 120, 40);
  TFrameRecorder recorder(watched.picture, 2, [&](const TFieldPicture& picture, std::int64_t) {
    gif.AddFrame(picture);
  });
  watched.world.Attach(recorder);
  recorder.Start(0);
  TWorld blind;
  blind.seed = kSeed;
  blind.NewSetup(5, 25, 120, 120);
  RunParams params;
  params.sniffRule = TSniffRule::RouletteWheel;
  for (int step = 0; step < 60; ++step) {
    ASSERT_EQ(watched.world.DoStep(params), blind.DoStep(params)) << step;
    recorder.TakeDueFrame();
  }
  EXPECT_EQ(gif.Frames(), 31);
  for (std::int32_t y = 0; y < blind.cellsY; ++y) {
    for (std::int32_t x = 0; x < blind.cellsX; ++x) {
      ASSERT_EQ(watched.world.cells.marks.At(x, y), blind.cells.marks.At(x, y));
    }
  }
  for (std::size_t i = 0; i < blind.agents.size(); ++i) {
    EXPECT_EQ(watched.world.agents[i].cellX, blind.agents[i].cellX);
    EXPECT_EQ(watched.world.agents[i].cellY, blind.agents[i].cellY);
    EXPECT_EQ(watched.world.agents[i].heading, blind.agents[i].heading);
  }
  EXPECT_EQ(watched.world.random.Next(), blind.random.Next());
}

TEST(FrameRecorder, AFailedFrameStopsTheRecordingAndIsKeptForTheCaller) {
  PicturedWorld w(7, 3, 70);
  int calls = 0;
  TFrameRecorder recorder(w.picture, 2, [&](const TFieldPicture&, std::int64_t steps) {
    ++calls;
    if (steps == 4) throw std::runtime_error("disk full");
  });
  w.world.Attach(recorder);
  recorder.Start(0);
  for (int s = 0; s < 10; ++s) {
    w.world.DoStep(RunParams{});
    recorder.TakeDueFrame();
  }
  recorder.Finish();
  EXPECT_EQ(calls, 3);  // steps 0, 2 and 4
  EXPECT_FALSE(recorder.Recording());
  EXPECT_EQ(recorder.Frames(), 2);
  EXPECT_EQ(recorder.FailureText(), "disk full");
  EXPECT_THROW(std::rethrow_exception(recorder.Failure()), std::runtime_error);
  // The world ran on.
  EXPECT_EQ(w.world.stepCount, 10);
  // A new start clears the failure.
  recorder.Start(w.world.stepCount);
  EXPECT_TRUE(recorder.Recording());
  EXPECT_EQ(recorder.Failure(), nullptr);
}

TEST(FrameRecorder, ANewSetupEndsTheRecording) {
  PicturedWorld w(7, 3, 70);
  int calls = 0;
  TFrameRecorder recorder(w.picture, 1, [&](const TFieldPicture&, std::int64_t) { ++calls; });
  w.world.Attach(recorder);
  recorder.Start(0);
  w.world.DoStep(RunParams{});
  recorder.TakeDueFrame();
  w.world.DoStep(RunParams{});
  // A frame is due, but the world is set up anew before it is taken: it is not.
  w.world.NewSetup(7, 3, 70, 70);
  EXPECT_FALSE(recorder.Recording());
  EXPECT_FALSE(recorder.TakeDueFrame());
  w.world.DoStep(RunParams{});
  recorder.TakeDueFrame();
  recorder.Finish();
  EXPECT_EQ(calls, 2);
  EXPECT_THROW(TFrameRecorder(w.picture, 0, nullptr), std::invalid_argument);
}

TEST(FrameRecorder, StartedMidRunCountsFromTheStart) {
  PicturedWorld w(7, 3, 70);
  for (int s = 0; s < 5; ++s) w.world.DoStep(RunParams{});
  std::vector<std::int64_t> taken;
  TFrameRecorder recorder(
      w.picture, 3, [&](const TFieldPicture&, std::int64_t steps) { taken.push_back(steps); });
  w.world.Attach(recorder);
  recorder.Start(w.world.stepCount);
  for (int s = 0; s < 7; ++s) {
    w.world.DoStep(RunParams{});
    recorder.TakeDueFrame();
  }
  EXPECT_EQ(taken, (std::vector<std::int64_t>{5, 8, 11}));
}

// What is done to the picture between steps (an erased cell is repainted at once) belongs to
// the frame of the step before: the frame is taken when the driver asks, not at the
// observation point.
TEST(FrameRecorder, ADueFrameIsTakenWhenAskedWithWhatChangedBetweenSteps) {
  PicturedWorld w(7, 0, 70);
  std::vector<std::vector<std::uint32_t>> frames;
  TFrameRecorder recorder(w.picture, 2, [&](const TFieldPicture& picture, std::int64_t) {
    frames.push_back(ComposedPixels(picture));
  });
  w.world.Attach(recorder);
  recorder.Start(0);
  w.world.DoStep(RunParams{});
  EXPECT_FALSE(recorder.TakeDueFrame());
  w.world.DoStep(RunParams{});
  // Step 2 is done; before the next one the cell (3, 4) is erased to 1 and repainted.
  w.world.cells.marks.At(3, 4) = 255;
  w.picture.DrawCell(w.world, 3, 4, 0);
  EXPECT_TRUE(recorder.TakeDueFrame());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], ComposedPixels(w.picture));
  EXPECT_EQ(frames[1][(4 * 7) * 70 + 3 * 7], clWhite);
  // A frame due after the last step is taken by Finish, once.
  w.world.DoStep(RunParams{});
  w.world.DoStep(RunParams{});
  recorder.Finish();
  recorder.Finish();
  EXPECT_EQ(frames.size(), 3u);
  EXPECT_EQ(recorder.LatestSteps(), 4);
}

}  // namespace
}  // namespace trelvash
