/*
 * Builds the help text from the tables of actions and parameters, so a row added there appears
 * here by itself.
 */
#include "live/actions.h"

#include <string>

#include "model/parameters.h"

namespace trelvash::live {

std::string KeysAndParametersHelp(bool forPage, std::int32_t gifEvery) {
  std::string text = "Keys:\n";
  for (const TAction& action : kActions) {
    if (action.key.empty() || action.help.empty() || (forPage && !action.page)) continue;
    std::string help(action.help);
    // Only the first %1 of a help text is filled in, on a copy, since the table is constant.
    if (const std::size_t at = help.find("%1"); at != std::string::npos) {
      help.replace(at, 2, std::to_string(gifEvery));
    }
    text += "  " + std::string(action.key) + ": " + help + "\n";
  }
  // Escape has no row in the table, so its line is added by hand.
  text +=
      "  " + std::string(kStopKey) + ": cancel going to a step or opening a session under way\n";
  text += "\nThe parameters:\n";
  for (const TParameter& row : kParameters) {
    text += "  " + std::string(row.label) + ": " + std::string(row.about) + "\n";
  }
  return text;
}

}  // namespace trelvash::live
