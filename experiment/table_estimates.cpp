// What the runs of an experiment need of memory and disk, worked out run by run while the
// runs are checked: the sizes of the run's world and picture, and the longest rows that its
// numbers can make in the tables that the folder's writer assembles (folder.cpp).
#include <algorithm>

#include "metrics/trail_metrics.h"
#include "model/world.h"
#include "picture/field_picture.h"
#include "reading.h"

namespace trelvash::sweep::reading {

namespace {

// The longest on_trail text: "0." and the zeros before the first digit of a share as small
// as 1 / (2^31 - 1), then at most 17 significant digits.
constexpr TExtended kShareBytes = 32;
// The share a PNG file may grow beyond its raw pixel rows: the extended value nearest to 1.01.
constexpr TExtended kPngSlack = TExtended::FromBits(0x8147AE147AE147AEu, 0x3FFF);

}  // namespace

std::size_t Digits(std::int64_t value) {
  return std::to_string(value).size();
}

void AddRunFigures(TSweepExperiment& e, std::int64_t first, const run::TRunDescription& description,
                   std::int64_t cellsX, std::int64_t cellsY,
                   const std::vector<const TOptionValue*>& values, std::size_t commandRest) {
  TExperimentFigures& f = e.figures;
  const TExtended recorded = TExtended(e.RecordedSteps());
  const std::int64_t cells = cellsX * cellsY;
  const std::int64_t agents = std::max<std::int64_t>(description.agents, 0);
  if (cells > kInt32Max) {
    Throw(0, "run " + std::to_string(first) + ": a grid of " + std::to_string(cellsX) + " x " +
                 std::to_string(cellsY) + " cells is more than the metrics can label (" +
                 std::to_string(kInt32Max) + " cells)");
  }
  f.maxCells = std::max(f.maxCells, cells);
  f.maxRunBytes = std::max(f.maxRunBytes,
                           TWorld::GridBytes(cellsX, cellsY) + TExtended(agents) * sizeof(TAgent) +
                               TTrailObserver::Bytes(cells, description.params.diffuseOn));
  f.maxPictureBytes = std::max(
      f.maxPictureBytes, TFieldPicture::Bytes(description.width, description.height, cellsX, cellsY,
                                              description.cellSize, agents) +
                             TExtended(description.width) * 3);
  // The longest rows these numbers can make.
  const TExtended count = TExtended(Digits(cells) + 1);
  const TExtended metrics = 3 * count + kShareBytes;
  std::size_t command = commandRest;
  std::size_t quotes = 0;
  bool quoted = false;
  for (const TOptionValue* value : values) {
    command += value->commandBytes;
    quotes += value->commandQuotes;
    quoted = quoted || value->commandNeedsQuotes;
  }
  for (std::int64_t run = first; run < first + e.repetitions; ++run) {
    // A PNG file is at most its raw rows (a filter byte and three bytes a pixel), with
    // deflate's few bytes per stored block and the chunks around them.
    f.pngBytes +=
        TExtended(description.height) * (1 + TExtended(3) * description.width) * kPngSlack + 4096;
    f.stepsTableBytes += recorded * (TExtended(Digits(run) + Digits(e.steps) + 2) + metrics + 1);
    const TRunPlace place = e.Place(run);
    TExtended row = TExtended(Digits(run) + Digits(place.combination) + Digits(place.repetition) +
                              Digits(place.seed) + 4);
    for (const TOptionValue* value : values) {
      row += TExtended(value->shownBytes + 1);
    }
    // The command as a CSV field: in double quotes, its own doubled, when it needs them.
    const std::size_t commandLength = command + Digits(place.seed);
    const std::size_t field = quoted ? commandLength + 2 + quotes : commandLength;
    row += metrics + TExtended(field + 2);
    f.runsTableBytes += row;
  }
}

}  // namespace trelvash::sweep::reading
