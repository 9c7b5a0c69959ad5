// The check of every run of an experiment, combination by combination, as the batch runner
// checks its command line; the figures of each are worked out beside the table writer
// (table_estimates.cpp).
#include <algorithm>

#include "model/world.h"
#include "reading.h"
#include "run/options.h"

namespace trelvash::sweep::reading {

namespace {

/// A refusal of the option table for the combination whose choice is `choice`, thrown with the
/// key and the line it came from: the varied key of that name (the line of its chosen
/// value), else the fixed key, else the run (the first of the combination) as a whole.
[[noreturn]] void Refuse(const TSweepExperiment& e, const std::vector<std::size_t>& choice,
                         std::int64_t run, const run::TOptionError& error) {
  const std::string name = error.option.starts_with("--") ? error.option.substr(2) : std::string();
  for (std::size_t k = 0; k < e.varied.size(); ++k) {
    if (e.varied[k].name != name) continue;
    const std::uint32_t line = e.varied[k].values[choice[k]].line;
    if (e.method == TDesignMethod::Table) {
      // The value came from the design's table: its file, its row's line, its column.
      throw TFault{line, name + ": " + error.reason, e.tablePath};
    }
    const std::string_view section = e.method == TDesignMethod::Grid     ? "[vary] "
                                     : e.method == TDesignMethod::Search ? "[search.ranges] "
                                                                         : "[ranges] ";
    Throw(line, std::string(section) + name + ": " + error.reason);
  }
  for (const TOption& option : e.fixed) {
    if (option.name == name) {
      Throw(option.values[0].line ? option.values[0].line : option.line,
            "[fixed] " + name + ": " + error.reason);
    }
  }
  Throw(0, "run " + std::to_string(run) + ": " + error.Message());
}

}  // namespace

/// Checks every combination as the batch runner checks a command line: each value as read
/// once (in the order of the run's arguments), then the run as a whole (the grid, the marks
/// inside it). A refusal names the key and the line of the value it came from. Works out the
/// figures on the way, run by run.
void CheckRuns(TSweepExperiment& e, const TStopFlag* stop) {
  const std::int64_t combinations = e.Combinations();
  // The command column without the values: the program, then --seed and --steps.
  constexpr std::string_view kProgram = "trelvash-batch";
  const std::size_t commandRest = kProgram.size() + std::string_view(" --seed ").size() +
                                  std::string_view(" --steps ").size() + Digits(e.steps);
  std::vector<const TOptionValue*> values;
  std::vector<const std::string*> names;
  for (std::int64_t combination = 0; combination < combinations; ++combination) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw TStoppedCheck{};
    const std::int64_t first = combination * e.repetitions;
    const std::vector<std::size_t> choice = e.Choice(combination);
    values.clear();
    names.clear();
    for (std::size_t k = 0; k < e.varied.size(); ++k) {
      values.push_back(&e.varied[k].values[choice[k]]);
      names.push_back(&e.varied[k].name);
    }
    for (const TOption& option : e.fixed) {
      values.push_back(&option.values[0]);
      names.push_back(&option.name);
    }
    for (const TOptionValue* value : values) {
      if (value->fault) Refuse(e, choice, first, *value->fault);
    }
    // The run as a whole: the description but for the marks, which are checked value by
    // value against its grid.
    run::TRunDescription description;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (*names[i] != "mark")
        run::CopyOption("--" + *names[i], values[i]->reading.description, description);
    }
    if (const auto error = run::CheckGrid(description, {})) Refuse(e, choice, first, *error);
    const std::int64_t cellsX = GridCells(description.width, description.cellSize);
    const std::int64_t cellsY = GridCells(description.height, description.cellSize);
    for (const TOptionValue* value : values) {
      const run::TDescriptionReading& reading = value->reading;
      // Only a value whose marks reach beyond the grid is looked at mark by mark, for the
      // first one outside.
      if (reading.description.marks.empty() ||
          (value->marksMinCol >= 0 && value->marksMaxCol < cellsX && value->marksMinRow >= 0 &&
           value->marksMaxRow < cellsY)) {
        continue;
      }
      if (const auto error =
              run::CheckMarks(description, reading.description.marks, reading.markTexts)) {
        Refuse(e, choice, first, *error);
      }
    }
    AddRunFigures(e, first, description, cellsX, cellsY, values, commandRest);
  }
}

}  // namespace trelvash::sweep::reading
