// The experiment reader of trelvash-sweep on any bytes: the input is the text of the
// experiment file. Inputs beyond kMaxExperimentBytes are skipped, as ReadExperimentFile
// refuses such a file before it reads its text. The reader checks every run with the batch
// runner's whole parser (about a millisecond a run under the sanitizers), so it reads here
// with a limit of kFuzzMaxRuns runs in place of kMaxRuns: every limit check runs as in
// trelvash-sweep, and no input takes minutes.
//
// Reading never crashes and never throws; it either gives an experiment or a message that
// is one printable line "NAME:LINE: ..." or "NAME: ...", with a line the file has. An
// experiment it gives is one trelvash-sweep can run as it stands: between 1 and
// kFuzzMaxRuns runs, one value for every fixed option and at least one for every varied
// one, its own bytes kept, and the first and the last run's arguments accepted by the batch
// runner's parser, with a place inside the experiment and a shown value for every column.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/experiment.h"
#include "fuzz/fuzz_report.h"
#include "tools/batch_options.h"

namespace {

using trelvash::sweep::TExperimentResult;
using trelvash::sweep::TSweepExperiment;

constexpr std::string_view kName = "fuzz.toml";
constexpr std::int64_t kFuzzMaxRuns = 64;

[[noreturn]] void Fail(const char* what, std::string_view text) {
  trelvash::fuzz::Report("experiment reader", what, text);
}

void CheckError(const std::string& message, std::string_view input) {
  for (const char c : message) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) Fail("error is not one printable line", message);
  }
  // "fuzz.toml: ..." or "fuzz.toml:LINE: ...".
  if (!message.starts_with(kName)) Fail("error names no file", message);
  std::size_t i = kName.size();
  if (message.compare(i, 1, ":") != 0) Fail("no ':' after the file's name", message);
  ++i;
  std::int64_t line = 0;
  while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 1'000'000'000) {
    line = line * 10 + (message[i] - '0');
    ++i;
  }
  if (i > kName.size() + 1) {
    if (line < 1 || message.compare(i, 1, ":") != 0) Fail("a line number that is none", message);
    ++i;
    const auto lines = static_cast<std::int64_t>(std::count(input.begin(), input.end(), '\n'));
    if (line > lines + 1) Fail("error names a line past the end of the file", message);
  }
  if (message.compare(i, 1, " ") != 0 || i + 1 >= message.size()) {
    Fail("error says nothing after its place", message);
  }
}

void CheckRun(const TSweepExperiment& e, std::int64_t run) {
  const trelvash::sweep::TRunPlace place = e.Place(run);
  if (place.run != run || place.combination < 0 || place.combination >= e.Combinations() ||
      place.repetition < 0 || place.repetition >= e.repetitions) {
    Fail("a run placed outside the experiment", std::to_string(run));
  }
  const std::vector<std::size_t> choice = e.Choice(place.combination);
  if (choice.size() != e.varied.size()) Fail("a choice without a value per varied key", "");
  for (std::size_t k = 0; k < choice.size(); ++k) {
    if (choice[k] >= e.varied[k].values.size()) Fail("a choice past the values", e.varied[k].name);
  }
  if (e.Shown(run).size() != e.ColumnNames().size()) Fail("a run without a value per column", "");
  const std::vector<std::string> args = e.Arguments(run);
  const std::vector<std::string_view> views(args.begin(), args.end());
  const trelvash::batch::TParseResult parsed = trelvash::batch::ParseBatchArgs(views);
  if (!parsed.Ok()) Fail("the batch runner refuses a run of an accepted experiment", parsed.error);
  if (parsed.config.steps != e.steps) Fail("a run of other steps", parsed.error);
  // The run's description, built from the values read once, is the one its command line
  // gives.
  const trelvash::run::TRunDescription description = e.RunDescription(run);
  const trelvash::run::TRunDescription& fromArgs = parsed.config;
  const trelvash::RunParams& p = description.params;
  const trelvash::RunParams& q = fromArgs.params;
  if (description.cellSize != fromArgs.cellSize || description.agents != fromArgs.agents ||
      description.width != fromArgs.width || description.height != fromArgs.height ||
      description.steps != fromArgs.steps || description.seed != fromArgs.seed ||
      description.marks != fromArgs.marks || p.angleThreshold != q.angleThreshold ||
      p.wiggleThreshold != q.wiggleThreshold || p.markStrength != q.markStrength ||
      p.sniffThreshold != q.sniffThreshold || p.visibilityThreshold != q.visibilityThreshold ||
      p.evaporateRate != q.evaporateRate || p.sniffRule != q.sniffRule ||
      p.diffuseOn != q.diffuseOn) {
    Fail("a run's description differs from its command line's", std::to_string(run));
  }
}

void CheckExperiment(const TSweepExperiment& e, std::string_view input) {
  if (e.text != input) Fail("the experiment does not keep its bytes", e.text);
  if (e.steps < 1 || e.recordEvery < 1 || e.repetitions < 1) Fail("a count below 1", "");
  for (const auto& option : e.fixed) {
    if (option.values.size() != 1) Fail("a fixed option without exactly one value", option.name);
  }
  for (const auto& option : e.varied) {
    if (option.values.empty()) Fail("a varied option without values", option.name);
  }
  const std::int64_t runs = e.Runs();
  if (runs < 1 || runs > kFuzzMaxRuns) Fail("runs out of range", std::to_string(runs));
  const std::int64_t recorded = e.RecordedSteps();
  if (recorded < 1 || recorded > e.steps || !e.Records(e.steps - 1)) {
    Fail("recorded steps out of range", std::to_string(recorded));
  }
  if (e.figures.maxCells < 1 || e.figures.maxCells > std::numeric_limits<std::int32_t>::max()) {
    Fail("a largest grid out of range", std::to_string(e.figures.maxCells));
  }
  CheckRun(e, 0);
  CheckRun(e, runs - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > trelvash::sweep::kMaxExperimentBytes) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TExperimentResult result;
  try {
    result = trelvash::sweep::ParseExperiment(input, kName, kFuzzMaxRuns);
  } catch (const std::exception& e) {
    Fail("an exception escaped", e.what());
  }
  if (result.Ok()) {
    CheckExperiment(result.experiment, input);
  } else {
    CheckError(result.error, input);
  }
  return 0;
}
