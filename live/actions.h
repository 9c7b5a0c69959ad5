// The front ends' actions in one table: each one's name, the menu it stands in, its caption,
// its key and what the help says of it. The window makes its menus, its keys and its help
// (F1) from it; the page takes its keys and its help from it through its binding; a test
// holds the manual's table of keys against it.
//
// Keys are written as Qt writes them portably ("Ctrl+Shift+S", "Alt+Left", "F1"), which is
// also how the page reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "live/pace.h"

namespace trelvash::live {

struct TAction {
  std::string_view name;     ///< "openSession"
  std::string_view menu;     ///< "File", "Run" or "Help"
  std::string_view caption;  ///< "Open session..."
  std::string_view key;      ///< "Ctrl+O"; empty: none
  std::string_view help;     ///< what it does, for the help; empty: the help leaves it out
  bool page = true;          ///< the page has it too
};

/// Every action, in the order of the menus. The paces come in the order of kPaces, the
/// keys Ctrl+1 ... Ctrl+5 those of kPaceKeys.
inline constexpr TAction kActions[] = {
    {"openSession", "File", "Open session...", "Ctrl+O",
     "open a saved session (or drop its file on the window): its world as the session ends, "
     "paused"},
    {"savePicture", "File", "Save picture...", "Ctrl+S",
     "save the picture of the field (PNG, with the seed, the steps and the parameters in it)"},
    {"saveSession", "File", "Save session...", "Ctrl+Shift+S",
     "save the session, which trelvash-batch --replay runs again"},
    {"recordGif", "File", "Record GIF", "Ctrl+G",
     "record what the field shows as an animated GIF, one frame every %1 steps, until Ctrl+G "
     "again, a new setup, going to a step or opening a session",
     false},
    {"newSeed", "File", "New setup with seed...", "Ctrl+Shift+N",
     "a new setup from a seed you type (0 to 4294967295)"},
    {"quit", "File", "Quit", "Ctrl+Q", "quit (and cancel the work under way)", false},
    {"startStop", "Run", "start / stop", "Ctrl+R", "start / stop"},
    {"oneStep", "Run", "one step", "Alt+Right", "one step"},
    {"stepBack", "Run", "step back", "Alt+Left", "one step back"},
    {"goToStep", "Run", "Go to step...", "Ctrl+J",
     "go to a step you type (0 to 2147483647), earlier or later"},
    {"pace0", "Run", "Pace: 1 step/s", "", "the pace: 1 step/s"},
    {"pace1", "Run", "Pace: 10 steps/s", "Ctrl+1", "the pace: 10 steps/s"},
    {"pace2", "Run", "Pace: 100 steps/s", "Ctrl+2", "the pace: 100 steps/s"},
    {"pace3", "Run", "Pace: a step per timer tick (default)", "Ctrl+3",
     "the pace: a step per timer tick (the default)"},
    {"pace4", "Run", "Pace: 10,000 steps/s", "Ctrl+4", "the pace: 10,000 steps/s"},
    {"pace5", "Run", "Pace: as fast as possible", "Ctrl+5", "the pace: as fast as possible"},
    {"help", "Help", "Help", "F1", "this help"},
    {"about", "Help", "About Trelvash", "",
     "the version, the libraries with their licences, the MIT licence"},
};

/// Escape stops the long work under way (its progress dialog, the page's Stop button).
inline constexpr std::string_view kStopKey = "Escape";

/// The action named `name`; nullptr when there is none.
constexpr const TAction* ActionNamed(std::string_view name) {
  for (const TAction& action : kActions) {
    if (action.name == name) return &action;
  }
  return nullptr;
}

/// The pace an action sets (an index in kPaces), for the actions "pace0" ... "pace5".
constexpr std::optional<int> PaceOfAction(const TAction& action) {
  if (action.name.size() != 5 || action.name.substr(0, 4) != "pace") return std::nullopt;
  const int index = action.name[4] - '0';
  if (index < 0 || index >= kPaceCount) return std::nullopt;
  return index;
}

/// The help's lines of the keys ("  Ctrl+O: open a saved session ...", the actions of the
/// page only when `forPage`, Escape last) and of the parameters ("  angle threshold: How
/// far ..."), under "Keys:" and "The parameters:". `gifEvery` fills in the GIF's interval.
std::string KeysAndParametersHelp(bool forPage, std::int32_t gifEvery);

}  // namespace trelvash::live
