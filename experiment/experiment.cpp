/*
 * Answers what any run of an experiment consists of, computing it from the run's number instead of
 * storing a list of runs. Place splits the number into combination, repetition and seed, and
 * Choice turns the combination into one value index per varied option. RunDescription, Arguments
 * and Shown build on these, each taking varied options first and fixed ones after. A search starts
 * without this knowledge of its points and supplies them through AddPoint, which extends the same
 * tables that Choice reads.
 */
#include "experiment/experiment.h"

#include <cmath>

#include "experiment/text.h"
#include "reading.h"

namespace trelvash::sweep {

// --- TSweepExperiment
// -------------------------------------------------------------------------------

std::int64_t TSweepExperiment::Combinations() const {
  // Outside a grid the points are counted, not multiplied out. A grid with nothing varied has one
  // combination, the empty product.
  if (method != TDesignMethod::Grid) return points;
  std::int64_t n = 1;
  for (const TOption& option : varied) n *= static_cast<std::int64_t>(option.values.size());
  return n;
}

// Repetitions of a combination are neighbours: with 5 repetitions, run 13 is repetition 3 of
// combination 2.
TRunPlace TSweepExperiment::Place(std::int64_t run) const {
  TRunPlace place;
  place.run = run;
  place.combination = run / repetitions;
  place.repetition = run % repetitions;
  // A search compares its points on the same seeds (repetition r of every evaluation has
  // seed + r), so that the differences it follows are the points', not the seeds'.
  const std::int64_t offset = method == TDesignMethod::Search ? place.repetition : run;
  // The sum is made in 64 bits and then cut to 32, so seeds wrap modulo 2^32.
  place.seed = static_cast<std::uint32_t>(seed + static_cast<std::uint64_t>(offset));
  return place;
}

std::vector<std::size_t> TSweepExperiment::Choice(std::int64_t combination) const {
  std::vector<std::size_t> choice(varied.size());
  if (method != TDesignMethod::Grid) {
    for (std::size_t k = 0; k < varied.size(); ++k) {
      choice[k] = pointChoices[static_cast<std::size_t>(combination) * varied.size() + k];
    }
    return choice;
  }
  // Reads the combination as a number with one digit per option, the last option being the lowest
  // digit. With 3 and 8 values, combination 10 gives 10 % 8 = 2 for the last and 10 / 8 = 1 for
  // the first.
  for (std::size_t k = varied.size(); k-- > 0;) {
    const auto n = static_cast<std::int64_t>(varied[k].values.size());
    choice[k] = static_cast<std::size_t>(combination % n);
    combination /= n;
  }
  return choice;
}

std::int64_t TSweepExperiment::RecordedSteps() const {
  // The multiples of recordEvery below steps, and the last step when it is none of them.
  const std::int64_t multiples = (std::int64_t{steps} - 1) / recordEvery + 1;
  // For 3000 steps recorded every 50, the multiples 0 to 2950 make 60; step 2999 is none of them
  // and adds one, so 61. This must agree with Records.
  return multiples + ((steps - 1) % recordEvery == 0 ? 0 : 1);
}

run::TRunDescription TSweepExperiment::RunDescription(std::int64_t run) const {
  const TRunPlace place = Place(run);
  const std::vector<std::size_t> choice = Choice(place.combination);
  run::TRunDescription description;
  for (std::size_t k = 0; k < varied.size(); ++k) {
    run::CopyOption("--" + varied[k].name, varied[k].values[choice[k]].reading.description,
                    description);
  }
  for (const TOption& option : fixed) {
    run::CopyOption("--" + option.name, option.values[0].reading.description, description);
  }
  description.seed = place.seed;
  description.steps = steps;
  return description;
}

std::vector<std::string> TSweepExperiment::Arguments(std::int64_t run) const {
  const TRunPlace place = Place(run);
  const std::vector<std::size_t> choice = Choice(place.combination);
  std::vector<std::string> args;
  for (std::size_t k = 0; k < varied.size(); ++k) {
    const auto& values = varied[k].values[choice[k]].args;
    args.insert(args.end(), values.begin(), values.end());
  }
  for (const TOption& option : fixed) {
    args.insert(args.end(), option.values[0].args.begin(), option.values[0].args.end());
  }
  args.insert(args.end(), {"--seed", std::to_string(place.seed), "--steps", std::to_string(steps)});
  return args;
}

// The order must stay that of ColumnNames, since the tables pair names and values by position
// alone.
std::vector<std::string> TSweepExperiment::Shown(std::int64_t run) const {
  const std::vector<std::size_t> choice = Choice(Place(run).combination);
  std::vector<std::string> shown;
  for (std::size_t k = 0; k < varied.size(); ++k)
    shown.push_back(varied[k].values[choice[k]].shown);
  for (const TOption& option : fixed) shown.push_back(option.values[0].shown);
  return shown;
}

std::vector<std::string> TSweepExperiment::ColumnNames() const {
  std::vector<std::string> names;
  for (const TOption& option : varied) names.push_back(option.name);
  for (const TOption& option : fixed) names.push_back(option.name);
  return names;
}

// A table's rows and a search's goal shape the points without being in the experiment text, so
// they are hashed with it; otherwise different points could share a hash.
std::string TSweepExperiment::Hash() const {
  if (method == TDesignMethod::Table) return TextHash(text + "\n# table\n" + tableText);
  if (method == TDesignMethod::Search) return TextHash(text + "\n# search\n" + searchGoal);
  return TextHash(text);
}

// Counts in whole units of the last decimal place. From 100 to 800 units, u = 0.25 gives x = 175
// and so 275 units.
std::string TSampledRange::ValueAt(double u) const {
  const auto span = static_cast<double>(toUnits - fromUnits);
  const double x = u * span;
  // Rounded to the nearest whole number of units, halves to the even one.
  const double floor = std::floor(x);
  auto whole = static_cast<std::int64_t>(floor);
  if (x - floor > 0.5 || (x - floor == 0.5 && (whole & 1) != 0)) ++whole;
  return reading::RangeText(fromUnits + whole, places);
}

// Expects one coordinate in at for each range, and varied in the same order and number as ranges,
// because Choice steps through pointChoices by varied.size().
std::int64_t TSweepExperiment::AddPoint(const std::vector<double>& at) {
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const std::string shown = ranges[k].ValueAt(at[k]);
    TOption& option = varied[k];
    std::size_t index = 0;
    while (index < option.values.size() && option.values[index].shown != shown) ++index;
    // Values are matched by their rounded text, so coordinates that round alike share one entry,
    // though each call still adds its own point.
    if (index == option.values.size()) {
      TOptionValue value;
      value.line = ranges[k].line;
      value.shown = shown;
      value.args = {"--" + option.name, shown};
      reading::Typed(value);
      option.values.push_back(std::move(value));
    }
    pointChoices.push_back(static_cast<std::uint32_t>(index));
    unit.unit.push_back(at[k]);
  }
  unit.dimensions = ranges.size();
  ++unit.points;
  // Returns the new point's number, counted from 0; Combinations and so Runs grow by this step.
  return points++;
}

}  // namespace trelvash::sweep
