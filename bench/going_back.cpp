// Going back in time in the live world, as the window does it: runs one world for a number of
// steps with its picture, then steps back one step at a time and prints the time of each
// step back, the time of going back the longest way (to the step before a checkpoint), and
// the checkpoints' memory.
//
//   going_back <cell size> <agents> <panel width> <panel height> <steps> [steps back]
//              [checkpoint MiB]
//
// The world is the window's: seed 1, the default run parameters, the picture attached.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "live/live_world.h"
#include "platform/convert.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trelvash;
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: %s cellSize agents width height steps [stepsBack] [checkpointMiB]\n",
                 argv[0]);
    return 2;
  }
  try {
    const std::int32_t cellSize = StrToInt(argv[1]);
    const std::int32_t agents = StrToInt(argv[2]);
    const std::int32_t width = StrToInt(argv[3]);
    const std::int32_t height = StrToInt(argv[4]);
    const std::int32_t steps = StrToInt(argv[5]);
    const std::int32_t back = argc > 6 ? StrToInt(argv[6]) : 20;
    live::TLiveWorld live("going_back");
    if (argc > 7) {
      live.KeepCheckpoints(static_cast<std::size_t>(StrToInt(argv[7])) << 20,
                           live::TCheckpoints::kDefaultInterval);
    }
    live.SetSeed(1);
    live.NewSetup(cellSize, agents, width, height);
    auto start = std::chrono::steady_clock::now();
    for (std::int32_t i = 0; i < steps; ++i) live.DoStep();
    const double run = Seconds(start);
    const live::TCheckpoints& kept = live.Checkpoints();
    std::printf(
        "%d steps in %.1f s (%.0f steps/s); checkpoints: %zu, every %lld steps, "
        "%.2f MiB of %.0f MiB (%.1f KiB each)\n",
        steps, run, steps / run, kept.Count(), static_cast<long long>(kept.Interval()),
        kept.Bytes() / 1048576.0, kept.MaxBytes() / 1048576.0,
        kept.Count() ? kept.Bytes() / 1024.0 / static_cast<double>(kept.Count()) : 0.0);
    std::vector<double> times;
    for (std::int32_t i = 0; i < back && live.StepCount() > 0; ++i) {
      start = std::chrono::steady_clock::now();
      live.StepBack();
      times.push_back(Seconds(start));
    }
    if (!times.empty()) {
      double sum = 0;
      for (const double t : times) sum += t;
      std::printf("%zu steps back from step %d: first %.1f ms, mean %.1f ms, longest %.1f ms\n",
                  times.size(), steps, times.front() * 1e3, sum / times.size() * 1e3,
                  *std::max_element(times.begin(), times.end()) * 1e3);
    }
    // The longest way back: to the step before a checkpoint in the middle of the run, from
    // the one before it (the steps of a whole interval but one).
    const std::int64_t interval = kept.Interval();
    const std::int64_t middle = steps / 2 / interval * interval;
    if (middle > interval) {
      start = std::chrono::steady_clock::now();
      live.GoToStep(middle - 1);
      std::printf("going back to step %lld (from the checkpoint at %lld): %.1f ms\n",
                  static_cast<long long>(middle - 1), static_cast<long long>(live.WentBackFrom()),
                  Seconds(start) * 1e3);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
