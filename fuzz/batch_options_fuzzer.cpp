// The batch runner's command line on any arguments: the input is split at NUL bytes into
// the arguments after the program name, as a shell would hand them over.
//
// Parsing never crashes; both entry points (string views and argc/argv) give the same
// result; an error is one printable line; and an accepted configuration is one the runner
// can use as it stands: every value in its range and every --mark inside the grid.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/batch_options.h"

namespace {

using trelvash::batch::TBatchConfig;
using trelvash::batch::TParseResult;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "batch options: %s: %s\n", what, detail.c_str());
  std::abort();
}

bool SameConfig(const TBatchConfig& a, const TBatchConfig& b) {
  const trelvash::RunParams& p = a.params;
  const trelvash::RunParams& q = b.params;
  return a.cellSize == b.cellSize && a.agents == b.agents && a.width == b.width &&
         a.height == b.height && a.steps == b.steps && a.seed == b.seed &&
         p.angleThreshold == q.angleThreshold && p.wiggleThreshold == q.wiggleThreshold &&
         p.markStrength == q.markStrength && p.sniffThreshold == q.sniffThreshold &&
         p.visibilityThreshold == q.visibilityThreshold && p.evaporateRate == q.evaporateRate &&
         p.sniffRule == q.sniffRule && p.diffuseOn == q.diffuseOn && a.marks == b.marks &&
         a.marksOut == b.marksOut && a.agentsOut == b.agentsOut && a.png == b.png &&
         a.gif == b.gif && a.frames == b.frames && a.every == b.every && a.delay == b.delay &&
         a.replay == b.replay && a.help == b.help && a.cellsX == b.cellsX && a.cellsY == b.cellsY;
}

void CheckAccepted(const TBatchConfig& c) {
  if (c.help) return;  // --help stops the reading; nothing after it is checked.
  if (c.cellSize < 1 || c.cellSize > 10) Fail("accepted", "cell size out of range");
  if (c.width < 1 || c.height < 1) Fail("accepted", "panel without pixels");
  if (c.steps < 0) Fail("accepted", "negative steps");
  try {
    c.params.Check();
  } catch (const std::invalid_argument& e) {
    Fail("accepted a run parameter out of range", e.what());
  }
  if (c.cellsX != trelvash::GridCells(c.width, c.cellSize) ||
      c.cellsY != trelvash::GridCells(c.height, c.cellSize)) {
    Fail("accepted", "grid not the one the panel gives");
  }
  if (c.cellsX < 1 || c.cellsY < 1) Fail("accepted", "grid without cells");
  for (const trelvash::batch::TMarkSetting& m : c.marks) {
    if (m.col < 0 || m.col >= c.cellsX || m.row < 0 || m.row >= c.cellsY) {
      Fail("accepted", "a --mark outside the grid");
    }
    if (m.value < 0) Fail("accepted", "a negative --mark value");
  }
  for (const auto* file : {&c.marksOut, &c.agentsOut, &c.png, &c.gif, &c.frames}) {
    if (*file && (*file)->empty()) Fail("accepted", "an empty file name");
  }
  if ((c.gif || c.frames) != c.every.has_value()) Fail("accepted", "frames without --every");
  if (c.every && *c.every < 1) Fail("accepted", "--every below 1");
  if (c.delay < 0 || c.delay > 655350) Fail("accepted", "--delay out of range");
  if (c.gif && (c.width > 65535 || c.height > 65535)) Fail("accepted", "a GIF too wide");
}

void CheckError(const std::string& error) {
  for (const char ch : error) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7f) Fail("error is not one printable line", error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copy into a NUL-terminated block so that the pieces double as C strings.
  std::string block(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  std::vector<const char*> argv{"trelvash-batch"};
  if (size > 0) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = block.find('\0', start);
      const std::size_t stop = end == std::string::npos ? block.size() : end;
      args.emplace_back(block.data() + start, stop - start);
      argv.push_back(block.c_str() + start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  const TParseResult fromViews = trelvash::batch::ParseBatchArgs(args);
  const TParseResult fromArgv =
      trelvash::batch::ParseBatchArgs(static_cast<int>(argv.size()), argv.data());
  if (fromViews.error != fromArgv.error || !SameConfig(fromViews.config, fromArgv.config)) {
    Fail("the two entry points disagree", fromViews.error + " | " + fromArgv.error);
  }
  if (fromViews.Ok()) {
    CheckAccepted(fromViews.config);
  } else {
    CheckError(fromViews.error);
  }
  return 0;
}
