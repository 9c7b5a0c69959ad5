// Runs one world for a fixed number of steps and prints the steps per second of CPU time:
// a steady load for perf stat, callgrind and the memory measurement, without the
// benchmark library's adaptive iteration counts.
//
//   model_steps <cell size> <agents> <panel width> <panel height> <steps>
//               [diffuse 0/1] [draw 0/1] [warm-up steps]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/convert.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trelvash;
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s cellSize agents width height steps [diffuse] [draw] [warmUp]\n",
                 argv[0]);
    return 2;
  }
  try {
    const std::int32_t cellSize = StrToInt(argv[1]);
    const std::int32_t agents = StrToInt(argv[2]);
    const std::int32_t width = StrToInt(argv[3]);
    const std::int32_t height = StrToInt(argv[4]);
    const std::int32_t steps = StrToInt(argv[5]);
    RunParams params;
    params.diffuseOn = argc <= 6 || StrToInt(argv[6]) != 0;
    TWorld world;
    world.seed = 1;
    TFieldPicture picture;
    if (argc > 7 && StrToInt(argv[7]) != 0) world.Attach(picture);
    const std::int32_t warmUp = argc > 8 ? StrToInt(argv[8]) : 0;
    world.NewSetup(cellSize, agents, width, height);
    for (std::int32_t i = 0; i < warmUp; ++i) world.DoStep(params);
    std::int64_t marked = 0;
    const double start = CpuSeconds();
    for (std::int32_t i = 0; i < steps; ++i) marked += world.DoStep(params);
    const double spent = CpuSeconds() - start;
    std::printf("%d steps in %.3f s CPU: %.0f steps/s (marked sum %lld)\n", steps, spent,
                spent > 0 ? steps / spent : 0.0, static_cast<long long>(marked));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
