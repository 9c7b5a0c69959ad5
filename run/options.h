// The options that describe a run, in one table: each option's name, value, help, range and
// default, how it is read into a run description, and how an experiment may give it. The
// batch runner's command line (run/command_line.h) and its --help are made from the table, and an
// experiment file's keys are the table's names without the dashes.
//
// The options of a program that are no part of a run (the batch runner's output files, its
// replay and its frames) are rows of the table too, refused for experiments; the program
// binds each to the place its value goes (TProgramBinding).
//
// Reading is a pure function of the arguments: it touches no file and no global, so that
// tests and the fuzzer can call it with anything.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run/command_line.h"
#include "run/run_description.h"

namespace trelvash::run {

/// How long a frame of an animated GIF shows unless --delay says otherwise, in milliseconds.
inline constexpr std::int32_t kDefaultFrameDelayMs = 40;

/// How an experiment may give an option.
enum class TOptionUse {
  Integer,  ///< an integer, or a range of them
  Decimal,  ///< a decimal number, or a range of them (--evaporate)
  Text,     ///< a word (--rule)
  Flag,     ///< true or false (--no-diffuse)
  Mark,     ///< COL,ROW=VALUE, one or several (--mark)
  Refused,  ///< not in an experiment, for the row's reason
};

/// A refused argument: which option (empty when the argument is no option at all), and why.
struct TOptionError {
  std::string option;  ///< "--steps"
  std::string reason;  ///< "'x' is not a decimal integer"
  /// The one-line message: "--steps: 'x' is not a decimal integer".
  std::string Message() const { return option.empty() ? reason : option + ": " + reason; }
};

/// One option of the table.
struct TOptionRow {
  std::string name;          ///< "--cell-size"
  std::string valueName;     ///< "N" in the usage; empty: a switch, which takes no value
  std::string help;          ///< what the option does
  std::string range;         ///< the accepted values as the usage shows them; may be empty
  std::string shownDefault;  ///< the default as the usage shows it; may be empty
  TOptionUse use = TOptionUse::Refused;
  std::string refusal;  ///< why an experiment may not give it (use Refused)
};

/// Every option, in the order the usage lists them: the run's own, then the batch runner's,
/// then --help.
std::span<const TOptionRow> OptionTable();
/// The row of "--name", or none.
const TOptionRow* FindOption(std::string_view name);

/// What reading options builds: the description, and the text of every mark as given
/// (for the grid check's message).
struct TDescriptionReading {
  TRunDescription description;
  std::vector<std::string> markTexts;
};

/// Reads one value of a run option ("--agents", "175") into `into`, as the command line
/// does; a switch takes an empty text. Refuses an option that is no run option.
std::optional<TOptionError> ReadOption(std::string_view name, std::string_view text,
                                       TDescriptionReading& into);

/// Copies what the run option `name` sets from one description into another: its field,
/// or, for --mark, the marks (added after those `to` holds). Nothing for another name.
void CopyOption(std::string_view name, const TRunDescription& from, TRunDescription& to);

/// The grid the panel and the cell size give must have a cell, and every mark must lie in
/// it (`markTexts` name the marks in the message).
std::optional<TOptionError> CheckGrid(const TRunDescription& description,
                                      std::span<const std::string> markTexts);
/// The same check for marks the description does not hold: marks[i] is named by markTexts[i].
std::optional<TOptionError> CheckMarks(const TRunDescription& description,
                                       std::span<const TMarkSetting> marks,
                                       std::span<const std::string> markTexts);

/// Where a program's own option puts its value: an integer in the row's range, an optional
/// one, or a file or folder name (which may not be empty).
using TProgramSlot =
    std::variant<std::int32_t*, std::optional<std::int32_t>*, std::optional<std::string>*>;
struct TProgramBinding {
  std::string_view name;  ///< "--png"
  TProgramSlot slot;
};

/// A command line read: the description, the options met and whether --help was.
struct TCommandLine {
  TDescriptionReading reading;
  std::set<std::string> given;  ///< the options met, by name
  bool help = false;
};

/// Reads the arguments after the program name (run/command_line.h), left to right. --help stops the
/// reading (what follows it is not looked at). A value is the argument after its option
/// (--steps 5) or joined to it with an equals sign (--steps=5); a separate value that
/// starts with "--" counts as missing, and a switch takes no value. The first bad argument
/// is the one reported. The program's own options go to their bindings; an option without
/// a binding is unknown. No check across options is made here (CheckGrid).
std::optional<TOptionError> ReadCommandLine(std::span<const std::string_view> args,
                                            std::span<const TProgramBinding> bindings,
                                            TCommandLine& into);

/// The usage of a command line made of the run options and the bound program options.
std::string CommandLineUsage(const TUsageText& text, std::span<const TProgramBinding> bindings);

}  // namespace trelvash::run
