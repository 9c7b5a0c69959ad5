// The two tables the front ends share: the actions (live/actions.h), against the key table of
// the manual's window chapter, and the run parameters and setup values (model/parameters.h),
// against the model's defaults and checks and the batch runner's options.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "live/actions.h"
#include "live/controller.h"
#include "live/pace.h"
#include "model/parameters.h"
#include "model/world.h"
#include "run/options.h"
#include "tests/support/files.h"

namespace trelvash::live {
namespace {

std::string Trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

using TRow = std::tuple<std::string, std::string, std::string>;  // menu, item, key

/// The rows of the table under "## The menus and their keys" in docs/window.md: the menu
/// (carried down from the row that names it), the item without its remark in brackets, the
/// key.
std::vector<TRow> ManualKeyTable() {
  const std::string text = testing_support::ReadFile(TRELVASH_SOURCE_DIR "/docs/window.md");
  std::vector<TRow> rows;
  bool inSection = false;
  std::string menu;
  for (const std::string& line : testing_support::Lines(text)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## The menus and their keys";
    if (!inSection || line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::size_t at = 1;
    while (at < line.size()) {
      const std::size_t bar = line.find('|', at);
      if (bar == std::string::npos) break;
      cells.push_back(Trimmed(std::string_view(line).substr(at, bar - at)));
      at = bar + 1;
    }
    if (cells.size() != 3 || cells[0] == "menu") continue;
    if (!cells[0].empty()) menu = cells[0];
    std::string item = cells[1];
    // A remark is a bracket of words at the end: "(checked while recording)", not the
    // caption's own "(default)".
    if (const std::size_t remark = item.rfind(" (");
        remark != std::string::npos && item.back() == ')' &&
        item.find(' ', remark + 2) != std::string::npos) {
      item.erase(remark);
    }
    rows.emplace_back(menu, item, cells[2]);
  }
  return rows;
}

TEST(Tables, TheManualsKeyTableIsTheTableOfActions) {
  std::vector<TRow> actions;
  for (const TAction& action : kActions) {
    actions.emplace_back(std::string(action.menu), std::string(action.caption),
                         std::string(action.key));
  }
  EXPECT_EQ(ManualKeyTable(), actions);
}

TEST(Tables, EveryActionHasItsOwnNameAndKeyAndThePacesTheirKeys) {
  std::set<std::string_view> names;
  std::set<std::string_view> keys;
  for (const TAction& action : kActions) {
    EXPECT_TRUE(names.insert(action.name).second) << action.name;
    if (!action.key.empty()) EXPECT_TRUE(keys.insert(action.key).second) << action.key;
    EXPECT_EQ(ActionNamed(action.name), &action);
  }
  EXPECT_EQ(keys.count(kStopKey), 0u);
  for (int i = 0; i < kPaceCount; ++i) {
    const TAction* pace = ActionNamed("pace" + std::to_string(i));
    ASSERT_NE(pace, nullptr) << i;
    EXPECT_EQ(PaceOfAction(*pace), i);
    EXPECT_EQ(pace->caption, "Pace: " + std::string(kPaces[i].name));
  }
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(ActionNamed("pace" + std::to_string(kPaceKeys[k]))->key,
              "Ctrl+" + std::to_string(k + 1));
  }
  EXPECT_EQ(ActionNamed("no such action"), nullptr);
}

TEST(Tables, TheModelsDefaultsAndChecksAreThoseOfTheParameters) {
  const RunParams defaults;
  EXPECT_EQ(defaults.angleThreshold, ParameterOf(TParameterId::AngleThreshold).defaultValue);
  EXPECT_EQ(defaults.wiggleThreshold, ParameterOf(TParameterId::WiggleThreshold).defaultValue);
  EXPECT_EQ(defaults.markStrength, ParameterOf(TParameterId::MarkStrength).defaultValue);
  EXPECT_EQ(defaults.sniffThreshold, ParameterOf(TParameterId::SniffThreshold).defaultValue);
  EXPECT_EQ(defaults.visibilityThreshold,
            ParameterOf(TParameterId::VisibilityThreshold).defaultValue);
  EXPECT_EQ(TController::EvaporatePosition(defaults.evaporateRate),
            ParameterOf(TParameterId::EvaporateRate).defaultValue);
  // Each integer parameter at its ends is taken, one beyond them refused, by the model and by
  // the batch runner's option alike.
  struct TField {
    TParameterId id;
    std::int32_t RunParams::*field;
  };
  for (const TField f :
       {TField{TParameterId::AngleThreshold, &RunParams::angleThreshold},
        TField{TParameterId::WiggleThreshold, &RunParams::wiggleThreshold},
        TField{TParameterId::MarkStrength, &RunParams::markStrength},
        TField{TParameterId::SniffThreshold, &RunParams::sniffThreshold},
        TField{TParameterId::VisibilityThreshold, &RunParams::visibilityThreshold}}) {
    const TParameter& row = ParameterOf(f.id);
    SCOPED_TRACE(std::string(row.name));
    for (const std::int32_t value : {row.min - 1, row.min, row.max, row.max + 1}) {
      RunParams params;
      params.*f.field = value;
      const bool inRange = value >= row.min && value <= row.max;
      if (inRange) {
        EXPECT_NO_THROW(params.Check());
      } else {
        EXPECT_THROW(params.Check(), std::invalid_argument);
      }
      run::TDescriptionReading reading;
      EXPECT_EQ(!run::ReadOption(row.option, std::to_string(value), reading).has_value(), inRange)
          << value;
    }
  }
  for (const TParameterId id : {TParameterId::CellSize, TParameterId::AgentCount}) {
    const TParameter& row = ParameterOf(id);
    run::TDescriptionReading reading;
    EXPECT_FALSE(run::ReadOption(row.option, std::to_string(row.min), reading).has_value());
    EXPECT_FALSE(run::ReadOption(row.option, std::to_string(row.max), reading).has_value());
    EXPECT_NE(run::FindOption(row.option), nullptr) << row.option;
  }
  run::TDescriptionReading beyond;
  EXPECT_TRUE(run::ReadOption("--cell-size", "11", beyond).has_value());
  for (const TParameter& row : kParameters) {
    EXPECT_FALSE(row.about.empty()) << row.name;
    EXPECT_LE(row.min, row.defaultValue) << row.name;
    EXPECT_LE(row.defaultValue, row.max) << row.name;
  }
}

}  // namespace
}  // namespace trelvash::live
